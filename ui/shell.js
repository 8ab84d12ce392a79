'use strict';
// VekraShell and VekraIcons: where the user is (the section, the back stack,
// the breadcrumbs, the sidebar with its counts and the open property's
// crawls), the dispatch that hands the content area to the current section's
// screen on every redraw, the category model with the Not-Run actions, and
// the category screens and All Flags drawn into the grid area.

var VekraIcons = (function () {
  var P = {
    home: 'M2 8l6-5 6 5v6H10v-4H6v4H2z', overview: 'M2 2h5v5H2zM9 2h5v5H9zM2 9h5v5H2zM9 9h5v5H9z', issues: 'M8 2l6 11H2zM8 6v3M8 11v.5',
    urls: 'M2 3h12M2 8h12M2 13h12', property: 'M3 14V4l5-2 5 2v10M6 14v-3h4v3', dashboard: 'M2 14V8M6 14V4M10 14V10M14 14V6',
    progress: 'M8 2a6 6 0 1 1-6 6M8 5v3l2 2', calendar: 'M2 4h12v10H2zM2 7h12M5 2v3M11 2v3', org: 'M8 2v4M3 10V7h10v3M2 10h3v4H2zM6.5 10h3v4h-3zM11 10h3v4h-3z',
    history: 'M2 8a6 6 0 1 0 2-4.5M2 2v3h3M8 5v3l2 1', compare: 'M3 2v12M13 2v12M3 5h5M8 11h5', searchconsole: 'M7 2a5 5 0 1 1 0 10A5 5 0 0 1 7 2zM11 11l3 3',
    analytics: 'M2 14h12M4 12V8M8 12V4M12 12V6', aivisibility: 'M1 8s3-5 7-5 7 5 7 5-3 5-7 5-7-5-7-5zM8 6a2 2 0 1 1 0 4 2 2 0 0 1 0-4z',
    indexability: 'M2 3h12v10H2zM5 7l2 2 4-4', links: 'M6 10l4-4M5 7L3 9a2 2 0 0 0 3 3l2-2M11 9l2-2a2 2 0 0 0-3-3L8 6', content: 'M3 2h10v12H3zM5 5h6M5 8h6M5 11h4',
    accessibility: 'M8 2a1 1 0 1 1 0 2 1 1 0 0 1 0-2zM3 6h10M8 6v8M6 14l2-4 2 4', performance: 'M2 12a6 6 0 1 1 12 0M8 12l3-4', security: 'M8 2l5 2v4c0 3-2 5-5 6-3-1-5-3-5-6V4z',
    structured: 'M5 3L2 8l3 5M11 3l3 5-3 5', ai: 'M8 2l1.5 4.5L14 8l-4.5 1.5L8 14l-1.5-4.5L2 8l4.5-1.5z', log: 'M3 2h10v12H3zM5 5h6M5 8h6M5 11h6',
    other: 'M4 8h.5M8 8h.5M12 8h.5', redirects: 'M2 5h9l-3-3M14 11H5l3 3', sitemaps: 'M8 2v4M3 10V7h10v3M2 10h3v4H2zM6.5 10h3v4h-3zM11 10h3v4h-3z',
    hreflang: 'M8 2a6 6 0 1 1 0 12A6 6 0 0 1 8 2zM2 8h12M8 2c2 2 2 10 0 12M8 2c-2 2-2 10 0 12', local: 'M8 14s5-4.5 5-8A5 5 0 0 0 3 6c0 3.5 5 8 5 8zM8 5a1 1 0 1 1 0 2 1 1 0 0 1 0-2z',
    pagination: 'M2 5h4v6H2zM10 5h4v6h-4z', ux: 'M3 3l4 10 2-4 4-2z', images: 'M2 3h12v10H2zM2 11l4-4 3 3 2-2 3 3', gsc: 'M2 14h12M4 12l3-4 3 2 4-6',
    recrawl: 'M13 8a5 5 0 1 1-1.5-3.5M13 2v3h-3', play: 'M5 3l8 5-8 5z', pause: 'M5.5 3v10M10.5 3v10', sliders: 'M2 4h12M2 8h12M2 12h12M5 2v4M10 6v4M7 10v4', palette: 'M8 2a6 6 0 1 0 0 12c1 0 1-1 1-2s1-2 2-2h1a2 2 0 0 0 2-2 6 6 0 0 0-6-6z',
    analysis: 'M2 14L6 8l3 3 5-8', audit: 'M4 2h8v12H4zM6 6l1.5 1.5L10 5M6 10h4', competitors: 'M5 6a2 2 0 1 1 0-4 2 2 0 0 1 0 4zM11 6a2 2 0 1 1 0-4 2 2 0 0 1 0 4zM1 14c0-3 2-5 4-5s4 2 4 5M7 14c0-3 2-5 4-5s4 2 4 5',
    plan: 'M3 3h10M3 8h10M3 13h6', rendering: 'M2 3h12v8H2zM6 14h4M8 11v3', structure: 'M8 2v4M3 10V7h10v3', search: 'M7 2a5 5 0 1 1 0 10A5 5 0 0 1 7 2zM11 11l3 3',
    robots: 'M4 5h8v8H4zM6 8h.5M9.5 8h.5M8 2v3', migrate: 'M2 8h10l-3-3M12 8l-3 3', linkops: 'M6 10l4-4M10 10l2 2', external: 'M9 2h5v5M14 2L7 9M12 9v5H2V4h5',
    backlinks: 'M7 9l-4 4M3 9v4h4M9 7l4-4', prompts: 'M2 3h12v8H6l-4 3z', map: 'M2 4l4-2 4 2 4-2v10l-4 2-4-2-4 2z',
  };
  var TITLES = { 'Crawls': 'history', 'Stored Crawls': 'history', 'Historical Data': 'history', 'Schedules': 'calendar', 'Schedule': 'calendar', 'For the Client': 'org',
    'Portfolios': 'org', 'All Flags': 'issues', 'Top Checks': 'issues', 'XML Sitemaps': 'sitemaps', 'Hreflang': 'hreflang', 'International': 'hreflang',
    'Internal & External Links': 'links', 'Search Traffic': 'gsc', 'Visitor Behavior': 'ux' };
  function svg(name) {
    var d = P[name];
    return d ? '<svg class="ico" viewBox="0 0 16 16" width="16" height="16" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><path d="' + d + '"/></svg>' : '';
  }
  function forTitle(title) {
    var t = String(title || '').trim();
    if (TITLES[t]) return svg(TITLES[t]);
    if (K.mod('VekraShell') && VekraShell.SECTIONS) {
      var s = VekraShell.SECTIONS.filter(function (x) { return x[1] === t; })[0];
      if (s) return svg(s[0]);
      var c = VekraShell.TOPICS.filter(function (x) { return x.label === t; })[0];
      if (c) return svg(c.id);
    }
    return '';
  }
  return { svg: svg, forTitle: forTitle, of: forTitle };
})();
K.provide('VekraIcons', VekraIcons);

var VekraShell = (function () {
  // ---- the category model
  var TOPICS = [
    { id: 'indexability', label: 'Indexability', groups: ['indexation', 'amp', 'rendering', 'fetches', 'history'], cols: ['url', 'cat_flags', 'status', 'indexability', 'indexability_status', 'canonical', 'robots'],
      purpose: 'Whether each HTML page can be indexed: status code, noindex, canonical, robots.txt.' },
    { id: 'redirects', label: 'Redirects', groups: ['redirects'], cols: ['url', 'cat_flags', 'status', 'redirect_to', 'depth', 'inlinks'], rows: 'redirects',
      purpose: 'Where redirects go, how many hops they take, and the links that point at them.' },
    { id: 'sitemaps', label: 'Sitemaps', groups: ['sitemaps'], cols: ['url', 'cat_flags', 'status', 'in_sitemap', 'indexability', 'depth'],
      purpose: 'What the XML Sitemaps list against what the crawl found: missing pages, pages that should not be there.' },
    { id: 'hreflang', label: 'International', groups: ['hreflang'], cols: ['url', 'cat_flags', 'status', 'hl_langs', 'hl_targets', 'indexability'],
      purpose: 'Language and region versions of each page: hreflang, html lang, canonicals across languages, and the countries their search clicks come from.' },
    { id: 'local', label: 'Local SEO', groups: ['local'], cols: ['url', 'cat_flags', 'status', 'lb_type', 'lb_name', 'lb_phone', 'indexability'],
      purpose: 'Location pages and their LocalBusiness markup, and how each location ranks on Google Maps and matches its Google Business Profile.' },
    { id: 'links', label: 'Internal & External Links', groups: ['links', 'external'], cols: ['url', 'cat_flags', 'status', 'depth', 'inlinks', 'unique_inlinks', 'inlinks_body', 'inlinks_nav', 'outlinks', 'external_outlinks', 'link_score'],
      purpose: 'Internal and external links: broken links, links to redirects, anchors, and pages few links reach. Every link to other sites, with its answer, is in the External Links tool.' },
    { id: 'content', label: 'Content', groups: ['page_signals', 'reading', 'duplicates', 'language', 'markup_outline'], cols: ['url', 'cat_flags', 'title', 'title_len', 'description', 'description_len', 'h1', 'h1_len'],
      purpose: 'Titles, descriptions, headings and the main text of each page: missing, too long, duplicated.' },
    { id: 'images', label: 'Images', groups: ['images'], cols: ['url', 'status', 'size', 'im_pages', 'im_alt'], purpose: 'Images the pages use: broken, oversized, without alt text or dimensions.' },
    { id: 'accessibility', label: 'Accessibility', groups: ['accessibility', 'browser'], cols: ['url', 'cat_flags', 'status', 'title'], purpose: 'What keeps people using assistive technology from using each page.' },
    { id: 'performance', label: 'Performance', groups: ['performance', 'lighthouse'], cols: ['url', 'cat_flags', 'status', 'size', 'ms'], purpose: 'Page speed: response time, page weight, Core Web Vitals and what slows the first paint.' },
    { id: 'security', label: 'Security', groups: ['security'], cols: ['url', 'cat_flags', 'status', 'sec_headers'], purpose: 'HTTPS, mixed content and the security headers each page sends.' },
    { id: 'structured', label: 'Structured Data', groups: ['schema_markup', 'validators'], cols: ['url', 'cat_flags', 'status', 'sd_types', 'title'], purpose: 'Schema markup on each page: valid, with warnings, or with errors.' },
    { id: 'ai', label: 'AI Search', groups: ['answer_engines', 'emerging'], cols: ['url', 'cat_flags', 'status', 'title'],
      purpose: 'What AI crawlers may fetch, what they are served, and how AI answers cite the site. The visits and citations AI assistants send are on the AI Visibility screen.' },
    { id: 'gsc', label: 'Search Traffic', groups: [], cols: ['url', 'cat_flags', 'status', 'clicks', 'impressions', 'ctr', 'g_pos', 'g_query', 'g_queries', 'ga_sessions', 'ga_engrate', 'ga_keyev', 'ga_ai', 'g_verdict', 'g_canonical', 'g_lastcrawl', 'indexability'],
      purpose: 'Checks that use Search Console and Analytics data: the URLs whose clicks, impressions, indexing or visits need a look. The data itself, month by month, is on the Search Console and Analytics screens.' },
    { id: 'ux', label: 'Visitor Behavior', groups: ['clarity'], cols: ['url', 'cat_flags', 'status', 'cl_sessions', 'cl_friction', 'cl_scroll', 'cl_engage', 'cl_cited', 'cl_aibot', 'indexability'],
      purpose: 'What real visitors and AI systems do on each page, from Microsoft Clarity: visits, friction, scroll depth, AI citations and AI bot requests.' },
  ];
  var EXTRA_TOPICS = [{ id: 'other', label: 'Other', groups: [], cols: ['url', 'cat_flags', 'status', 'title'] },
    { id: 'log', label: 'Server Log', groups: ['logs'], cols: ['url', 'cat_flags', 'status'], purpose: 'Requests from search engines and AI crawlers, from the site\'s server log.' }];
  var CAT_NAMES = { 'Indexability': 'indexability', 'Links': 'links', 'Content': 'content', 'Images': 'images', 'International': 'hreflang', 'Hreflang': 'hreflang',
    'Local SEO': 'local', 'Sitemaps': 'sitemaps', 'Redirects': 'redirects', 'Structured Data': 'structured', 'Accessibility': 'accessibility', 'Performance': 'performance',
    'Security': 'security', 'AI Search': 'ai', 'Search Traffic': 'gsc', 'Search Console': 'gsc', 'Log Files': 'log', 'Visitor Behavior': 'ux', 'Visitor Experience': 'ux' };
  var PREFIX = { ON: 'content', DU: 'content', RD: 'content', HT: 'content', CO: 'content', IM: 'images', IN: 'indexability', AM: 'indexability', ME: 'indexability',
    RO: 'indexability', RE: 'redirects', SM: 'sitemaps', XM: 'sitemaps', HL: 'hreflang', HR: 'hreflang', LO: 'local', LI: 'links', EX: 'links', AC: 'accessibility',
    PE: 'performance', LH: 'performance', SE: 'security', SD: 'structured', RI: 'structured', AI: 'ai', TE: 'ai', OR: 'gsc', LG: 'log', UX: 'ux' };
  function topicOf(check) {
    if (!check) return 'other';
    var id = check.check_id || check.id || '';
    var def = id ? checkOf(id) || check : check;
    var cat = def.category || check.category;
    if (cat && CAT_NAMES[cat]) return CAT_NAMES[cat];
    var grp = def.grp || check.grp || def.group;
    if (!grp && typeof VEKRA_NEEDS !== 'undefined' && VEKRA_NEEDS && VEKRA_NEEDS[id]) grp = VEKRA_NEEDS[id][0];
    if (grp === 'logs') return 'log';
    if (grp) for (var i = 0; i < TOPICS.length; i++) if (TOPICS[i].groups.indexOf(grp) >= 0) return TOPICS[i].id;
    var pre = String(id).split('-')[0];
    return PREFIX[pre] || 'other';
  }
  function topic(id) { return TOPICS.concat(EXTRA_TOPICS).filter(function (t) { return t.id === id; })[0] || null; }
  // The counts of a set of checks every screen shows: a local model's readings are no checks run.
  // Run, not checkable and not applicable by the rule of the checks' figures (VekraNeeds.kindOf).
  function tally(s, i) {
    var k = K.mod('VekraNeeds') ? VekraNeeds.kindOf(i) : i.guess ? 'ai' : i.state === 'cant' && !(i.count > 0) ? 'cant' : i.state === 'na' && !(i.count > 0) ? 'na' : 'ran';
    if (k === 'ai') return s;
    var g = hgroup(i);
    s.all++;
    if (g === 'fix') s.fix++; else if (g === 'rev') s.rev++;
    s[k]++;
    return s;
  }
  function noCounts() { return { all: 0, fix: 0, rev: 0, cant: 0, na: 0, ran: 0 }; }
  function topicStats() {
    var out = {};
    TOPICS.concat(EXTRA_TOPICS).forEach(function (t) { out[t.id] = noCounts(); });
    (App.issues || []).forEach(function (i) { tally(out[topicOf(i)] || out.other, i); });
    return out;
  }

  // ---- Not-Run actions
  var ACT = {
    connect: ['Connect…', 'The check runs on the next crawl.'],
    'recheck-google': ['Run These Checks', 'Connected now: Vekra reads Google Search Console and Google Analytics 4 for this crawl, then runs the checks again.'],
    'recheck-bing': ['Run These Checks', 'Connected now: Vekra reads Bing Webmaster Tools for this crawl, then runs the checks again.'],
    'recheck-entities': ['Run These Checks', 'Connected now: the checks run again on this crawl.'],
    'recheck-indexnow': ['Run These Checks', 'Connected now: the checks run again on this crawl.'],
    'recheck-dataforseo': ['Read DataForSEO…', 'Connected now: Vekra reads DataForSEO for this crawl, within the cap you set, then runs the checks again.'],
    render: ['Re-Crawl With JavaScript Rendering…', ''],
    lighthouse: ['Configure…', 'Enable Lighthouse in Settings, Crawl. It runs on the next crawl.'],
    external: ['Configure…', 'Enable external link checks in Settings, Crawl. They run on the next crawl.'],
    probes: ['Configure…', 'Enable extra requests in Settings, Crawl. They run on the next crawl.'],
    offhost: ['', 'The crawl fetches only what is on this host, so resources elsewhere have no response to read.'],
    full: ['New Crawl…', 'This crawl covered part of the site: a sample, a folder or a list.'],
    stopped: ['Re-Crawl…', 'This crawl was stopped before it fetched every URL.'],
    compare: ['Re-Crawl…', 'It compares this crawl with a previous crawl, when both ran to the end.'],
    log: ['Add a server log…', 'A server log shows verified Googlebot and AI crawler requests.'],
    ai: ['Run AI review', 'A local AI model reads HTML pages for the checks that need judgment. It needs Ollama (http://127.0.0.1:11434), runs locally, and its flags stay apart from Must fix and Review.'],
    sitemaps: ['', 'No XML Sitemap was found on this site.'],
    other: ['', ''],
  };
  function needs() { return K.mod('VekraNeeds') ? VekraNeeds : null; }
  function needOf(check) {
    var N = needs();
    if (!check || !N || hgroup(check) === 'fix' || hgroup(check) === 'rev' || (check.state !== 'cant')) return null;
    if (check.why === 'render') return N.of('render');
    return N.of(check.needs || check.why || '');
  }
  function actKey(need) {
    var N = needs();
    if (!need) return 'other';
    var kind = typeof need === 'string' ? need : need.kind;
    if (N && N.family(kind) === 'connect') return N.connected(kind) ? 'recheck-' + kind : 'connect';
    return kind;
  }
  function hostBare() {
    var m = crawlMeta();
    return String((m && m.host) || '').replace(/^www\./i, '');
  }
  function wizard(opts) {
    if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open(opts || {});
    else newCrawl();
  }
  function busy() { return !!(App.busy || anyCrawl()); }
  function needGo(key) {
    var meta = crawlMeta() || {};
    if (key === 'ai') {
      if (busy()) { K.toast('A crawl is running: run AI review when it ends'); return; }
      jobOn('aireview', 'AI review of ' + (meta.host || ''), function (lines) { return engine.aiReview(App.run, lines); });
      return;
    }
    if (/^recheck-/.test(key)) {
      if (busy()) { K.toast('A crawl is running: run the checks when it ends'); return; }
      var recheck = function (extra) {
        jobOn('recheck', 'Reading the connected services and running the checks again', function (lines) { return engine.recheck(App.run, lines, extra); });
      };
      if (key !== 'recheck-dataforseo') { recheck(['--sources']); return; }
      var box = K.dialog({ title: 'Read DataForSEO for This Crawl',
        body: '<p>DataForSEO charges your own account for each request. Vekra stops at the cap below, then runs the checks again on this crawl.</p>' +
          '<label>Cap in US dollars <input type="number" id="dfs-cap" min="0.5" max="50" step="0.5" value="5"></label>',
        actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" data-dfsok>Read and Run</button>' });
      box.el.addEventListener('click', function (ev) {
        if (!ev.target.closest('[data-dfsok]')) return;
        var el = box.el.querySelector('#dfs-cap'), v = el ? Number(el.value) : 5;
        if (!isFinite(v) || !el.value) v = 5;
        box.close();
        recheck(['--sources', '--dataforseo', String(Math.min(50, Math.max(0.5, v)))]);
      });
      return;
    }
    if (key === 'connect') { if (K.mod('VekraConnections') && VekraConnections.open) VekraConnections.open(); return; }
    if (key === 'render') { wizard({ host: meta.host, render: 'all' }); return; }
    if (key === 'full') { wizard({}); return; }
    if (key === 'stopped' || key === 'compare') { wizard({ host: meta.host }); return; }
    if (key === 'log') { go('log'); return; }
    if (K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open('crawl', hostBare());
  }
  function jobOn(kind, title, work) {
    run(kind, title, work);
  }

  // ---- sections
  var SECTIONS = [
    ['home', 'Home', 'top', false], ['progress', 'In Progress', 'top', false], ['calendar', 'Schedule', 'top', false], ['org', 'Portfolios', 'top', false],
    ['property', 'Property', 'property', true], ['overview', 'Overview', 'property', true], ['dashboard', 'Dashboard', 'property', true],
    ['searchconsole', 'Search Console', 'property', true], ['analytics', 'Analytics', 'property', true], ['aivisibility', 'AI Visibility', 'property', true],
    ['issues', 'All Flags', 'property', true], ['urls', 'All URLs', 'property', true], ['history', 'Historical Data', 'property', true], ['compare', 'Compare Crawls', 'property', true],
  ].concat(TOPICS.map(function (t) { return [t.id, t.label, 'categories', true]; })).concat([
    ['other', 'Other', 'categories', true],
    ['structure', 'Site Structure', 'tools', true], ['rendering', 'Rendering', 'tools', true], ['map', 'Crawl Map', 'tools', true], ['search', 'Custom Search & Extraction', 'tools', true],
    ['robots', 'robots.txt Tester', 'tools', true], ['migrate', 'Migration and Staging', 'tools', true], ['external', 'External Links', 'tools', true], ['linkops', 'Link Opportunities', 'tools', true],
    ['backlinks', 'Backlinks', 'tools', true], ['prompts', 'AI Prompts', 'tools', true], ['log', 'Server Log', 'tools', true],
    ['audit', 'Full Audit', 'labs', false], ['analysis', 'Analysis', 'labs', true], ['competitors', 'Competitors', 'labs', true], ['plan', 'Action Plan', 'labs', true],
  ]);
  var GROUPS = [['top', ''], ['property', 'This Property'], ['categories', 'Categories'], ['tools', 'Tools'], ['labs', 'Vekra Labs']];
  function LABEL(id) {
    if (id === 'org') return 'Portfolio';
    var s = SECTIONS.filter(function (x) { return x[0] === id; })[0];
    return s ? s[1] : 'Overview';
  }
  var stack = [];
  function ls(k) { try { return window.localStorage.getItem(k); } catch (e) { return null; } }
  function lsSet(k, v) { try { window.localStorage.setItem(k, v); } catch (e) { /* this page only */ } }
  // All URLs shows URL tables only: the bot test's, the log's and the checks' tabs have
  // screens of their own, so a view of theirs (stored by older versions) opens All URLs' table.
  var NOT_URL_VIEWS = { bots: 1, logs: 1, hints: 1, issues: 1, compare: 1 };
  function urlView(v) { return v && !NOT_URL_VIEWS[v] ? v : 'internal'; }
  (function initState() {
    App.section = ls('vekra-section') || 'overview';
    App.urlset = urlView(ls('vekra-urlset'));
    App.issue = null; App.flagShow = null; App.limit = 1000; App.org = null; App.closedGroups = {}; App.railOpen = ls('vekra-rail-open') === '1'; App.wantSec = null;
  })();
  function scrollY() {
    var el = document.querySelector('.catmain') || $('grid');
    return el ? el.scrollTop : 0;
  }
  function snapshot() {
    return { section: App.section, issue: App.issue, urlset: App.urlset, q: App.q, filter: App.filter, flagShow: App.flagShow, flagView: App.flagView, sel: App.sel, dtab: App.dtab,
      run: App.run, org: App.org, y: scrollY() };
  }
  function same(a, b) { return ['section', 'issue', 'filter', 'urlset', 'flagShow', 'run', 'org'].every(function (k) { return (a[k] || null) === (b[k] || null); }); }
  function push() {
    var s = snapshot();
    var top = stack[stack.length - 1];
    if (top && same(top, s)) stack[stack.length - 1] = s;
    else stack.push(s);
    if (stack.length > 50) stack.shift();
  }
  function go(section, o) {
    o = o || {};
    var moves = section !== App.section || ['issue', 'filter', 'org', 'run'].some(function (k) { return o[k] !== undefined && o[k] !== App[k]; });
    if (moves) push();
    App.section = section;
    lsSet('vekra-section', section);
    App.dstack = []; App.issue = null; App.sel = null; App.flagShow = null; App.flagView = null; App.org = null; App.filter = 'all'; App.q = ''; App.limit = 1000;
    ['issue', 'filter', 'q', 'urlset', 'flagShow', 'flagView', 'sel', 'org', 'run', 'limit'].forEach(function (k) { if (o[k] !== undefined) App[k] = o[k]; });
    if (o.urlset) { App.urlset = urlView(o.urlset); lsSet('vekra-urlset', App.urlset); }
    drawAll();
    // Another screen starts at its top: the scroll of the one before would hide its heading and its bar.
    if (moves) ['main.content', '.catmain', '#grid'].forEach(function (q) { var el = document.querySelector(q); if (el) el.scrollTop = 0; });
  }
  function back() {
    var e = stack.pop();
    if (!e) return;
    App.section = e.section; lsSet('vekra-section', e.section);
    App.issue = e.issue; App.sel = e.sel; App.filter = e.filter || 'all'; App.q = e.q || ''; App.urlset = e.urlset || App.urlset; App.flagShow = e.flagShow; App.flagView = e.flagView;
    App.dtab = e.dtab || App.dtab; App.org = e.org; App.limit = 1000;
    if (e.run && e.run !== App.run && !App.live) { App.data = null; drawAll(); loadCrawl(e.run); return; }
    drawAll();
    var y = e.y || 0;
    var el = document.querySelector('.catmain') || $('grid');
    if (el) el.scrollTop = y;
  }
  function open(issue) {
    var sec = App.section === 'issues' ? 'issues' : topicOf(App.issues.filter(function (i) { return i.check_id === issue; })[0] || checkOf(issue) || { check_id: issue });
    if (App.section === sec) { push(); App.issue = issue; App.sel = null; App.q = ''; drawAll(); }
    else go(sec, { issue: issue });
  }

  // ---- sidebar
  var lastSection = null;
  function hasProperty() { return !!(App.run || App.live); }
  function countBadge(n, dot, tip) { return '<span class="ncount" title="' + E(tip) + '">' + (dot ? '<i class="ndot ' + dot + '"></i>' : '') + E(Number(n).toLocaleString('en-US')) + '</span>'; }
  function rowCount(id, stats) {
    var d = App.live ? null : App.data;
    if (id === 'progress') {
      var tasks = K.mod('VekraProgress') && VekraProgress.tasks ? VekraProgress.tasks('side') : (App.lives || []).length;
      if (tasks) return '<span class="ncount" title="' + E(K.count(tasks, 'task') + ' running now') + '"><span class="kspin"></span>' + tasks + '</span>';
      var q = K.mod('VekraQueue') && VekraQueue.count ? VekraQueue.count() : 0;
      return q ? countBadge(q, '', K.count(q, 'crawl') + ' waiting in the queue') : '';
    }
    if (id === 'calendar') {
      var sc = K.mod('VekraCalendar') && VekraCalendar.count ? VekraCalendar.count() : 0;
      return sc ? countBadge(sc, '', K.count(sc, 'schedule') + ' on all properties') : '';
    }
    if (id === 'audit') return K.mod('VekraAudit') && VekraAudit.running && VekraAudit.running() ? '<span class="ncount" title="An audit is running"><span class="kspin"></span></span>' : '';
    if (!d) return '';
    if (id === 'issues') {
      var flagged = App.issues.filter(function (i) { return !i.guess && i.count > 0; });
      if (!flagged.length || !(typeof checksRan === 'function' ? checksRan(d) : true)) return '';
      var flags = d.summary && typeof d.summary.flags === 'number' ? d.summary.flags : (d.findings || []).length;
      return countBadge(flagged.length, flagged.some(function (i) { return i.type === 'Fix'; }) ? 'bad' : 'warn', K.count(flagged.length, 'check') + ' with flags, ' + K.count(flags, 'flag') + ' in all');
    }
    if (id === 'urls') return countBadge((d.pages || []).length, '', K.count((d.pages || []).length, 'URL'));
    if (id === 'log' && d.logs) return countBadge(d.logs.requests || 0, '', K.count(d.logs.requests || 0, 'request'));
    var st = stats && stats[id];
    if (st) {
      if (st.fix + st.rev > 0) return countBadge(st.fix + st.rev, st.fix ? 'bad' : 'warn', K.count(st.fix, 'Must fix check') + ', ' + K.count(st.rev, 'Review check'));
      if (st.cant && !st.ran) return '<span class="ncount kmuted" title="' + E('Not run on this crawl: ' + K.count(st.cant, 'check')) + '">Not Run</span>';
    }
    return '';
  }
  function crawlsOfProperty() {
    var host = App.live ? String(App.live.host || '').replace(/^www\./i, '') : null;
    var meta = crawlMeta();
    if (!host && meta) host = String(meta.host || '').replace(/^www\./i, '');
    if (!host) return null;
    var site = App.sites.filter(function (s) { return String(s.host || '').replace(/^www\./i, '') === host; })[0];
    return { host: host, crawls: (site && site.crawls) || [] };
  }
  function crawlList() {
    var p = crawlsOfProperty();
    if (!p) return '';
    var cs = p.crawls.slice().sort(function (a, b) { return Number(b.started_at) - Number(a.started_at); });
    var h = '<div id="crawls"><h4>Crawls <span class="kmuted">' + cs.length + '</span></h4>';
    cs.slice(0, 5).forEach(function (c) {
      var tone = K.crawlTone(c), on = c.run === App.run;
      h += '<button type="button" class="crow' + (on ? ' on' : '') + '" data-run="' + E(c.run) + '"' + (c.state === 'running' ? ' disabled' : '') +
        ' title="' + E(K.crawlName(c) + ' · ' + K.crawlType(c) + ' · ' + K.count(c.urls || 0, 'URL') + ' · ' + K.crawlState(c)) + '">' + E(K.crawlDate(c)) +
        ' <span class="kt-' + E(tone) + '" data-i18n="state">' + E(tone === 'part' ? 'Crawled' : K.crawlState(c)) + '</span></button>';
    });
    if (cs.length > 5) h += '<button type="button" class="btn klink" data-go="history">' + E('All ' + cs.length + ' crawls ›') + '</button>';
    return h + '</div>';
  }
  // The sidebar's scroll position as its last scroll left it: reading scrollTop
  // before each rebuild would lay the whole page out in the middle of the boot's
  // drawing, once per rebuild, before the first picture.
  var navScroll = { el: null, y: 0 };
  function navY(el) {
    if (navScroll.el !== el) {
      navScroll = { el: el, y: el.firstChild ? el.scrollTop : 0 };
      el.addEventListener('scroll', function () { if (navScroll.el === el) navScroll.y = el.scrollTop; }, { passive: true });
    }
    return navScroll.y;
  }
  function nav() {
    var el = $('nav');
    if (!el) return;
    var y = navY(el);
    var folded = {};
    try { folded = JSON.parse(ls('vekra-nav-fold') || '{}') || {}; } catch (e) { folded = {}; }
    var stats = App.data && !App.live ? topicStats() : null;
    var prop = hasProperty();
    var p = crawlsOfProperty();
    var h = '';
    GROUPS.forEach(function (g) {
      var rows = SECTIONS.filter(function (s) { return s[2] === g[0]; });
      if (g[0] === 'top' && ls('vekra-nav-home') === 'off') rows = rows.filter(function (s) { return s[0] !== 'home'; });
      if (g[0] === 'categories') rows = rows.filter(function (s) { return s[0] !== 'other' || (stats && stats.other && stats.other.all); });
      if (g[1]) h += '<button type="button" class="ngroup" data-fold="' + g[0] + '" aria-expanded="' + !folded[g[0]] + '">' + K.chevron(folded[g[0]] ? 'right' : 'down') + E(g[1]) + '</button>';
      if (folded[g[0]]) return;
      if (g[0] === 'property' && !prop) h += '<button type="button" class="nhint" data-nprop><b>No Property Open</b><span>Choose a property to use the screens below.</span></button>';
      rows.forEach(function (s) {
        var need = s[3] && !prop;
        var dis = s[0] === 'compare' && prop && p && p.crawls.length < 2;
        h += '<button type="button" data-sec="' + s[0] + '" class="nrow' + (App.section === s[0] ? ' on' : '') + (need ? ' nneed' : '') + '"' +
          (need ? ' title="Choose a property to open this screen"' : dis ? ' disabled title="Needs two crawls of this property"' : '') + '>' + VekraIcons.svg(s[0]) + '<span>' + E(s[1]) + '</span>' +
          (need ? '' : rowCount(s[0], stats)) + '</button>';
        if (s[0] === 'compare') h += crawlList();
      });
    });
    // The crawl queue lists its entries below the rows.
    var Q = K.mod('VekraQueue');
    if (Q && Q.count && Q.count()) h += '<div id="nqueue" class="nqueue"></div>';
    el.innerHTML = h;
    if (Q && Q.sidebar) Q.sidebar($('nqueue'));
    if (y) el.scrollTop = y;
    if (lastSection !== App.section) {
      lastSection = App.section;
      var on = el.querySelector('.nrow.on');
      // A row the sidebar shows from its top leaves it there, with the brand and the switcher in view.
      var side = el.closest ? el.closest('aside') : null;
      var reveal = function () {
        if (!on.isConnected) return;
        if (side && on.offsetTop + on.offsetHeight <= side.clientHeight) side.scrollTop = 0;
        else on.scrollIntoView({ block: 'nearest' });
      };
      // Measured in the next frame, with the rest of the draw laid out once.
      if (on && on.scrollIntoView) { requestAnimationFrame(reveal); setTimeout(reveal, 60); }
    }
    var host = p ? p.host : '';
    var sh = $('sw-host');
    if (sh) sh.textContent = host || 'Choose a Property';
    var sp = $('sw-prop');
    if (sp) {
      var pf = host && K.mod('VekraSites') && VekraSites.portfolioPath ? VekraSites.portfolioPath(host) : '';
      sp.textContent = host ? pf || 'No Portfolio' : '';
    }
  }
  function openSwitcher() {
    var sw = $('swpop');
    if (sw) sw.hidden = false;
    drawSubs();
  }
  // ---- the subdomains of the open property, below the tree: looked up on request, kept for the page's life
  var subs = {};
  function subsHost() { var m = crawlMeta(); return m && m.host ? String(m.host).toLowerCase().replace(/^www\./, '') : ''; }
  function drawSubs() {
    var box = $('sw-subs');
    if (!box) return;
    var host = subsHost();
    box.hidden = !host || K.ipHost(host);
    if (box.hidden) { box.innerHTML = ''; return; }
    var c = subs[host];
    if (!c) { box.innerHTML = '<a href="#" class="klink" data-subfind>' + E('Find subdomains of ' + host) + '</a>'; return; }
    if (c.loading) { box.innerHTML = '<p class="kmuted"><span class="kspin" aria-hidden="true"></span> ' + E('Finding subdomains of ' + host + '…') + '</p>'; return; }
    if (c.error) { box.innerHTML = '<p class="kt-bad">' + E('Subdomain lookup failed: ' + c.error) + '</p>'; return; }
    var known = {};
    (App.sites || []).forEach(function (s) { if (s && s.host) known[String(s.host).toLowerCase().replace(/^www\./, '')] = 1; });
    var list = (c.sites || []).map(function (x) { return String((x && x.host) || '').toLowerCase(); }).filter(function (x) { return x && x.replace(/^www\./, '') !== host; });
    var others = (c.others || []).length;
    box.innerHTML = '<h4>' + E('Subdomains of ' + host) + ' <small>' + E(String(list.length)) + '</small></h4>' +
      (list.length ? '<div class="sw-sublist">' + list.map(function (x) {
        var done = !!known[x.replace(/^www\./, '')];
        return '<button type="button" class="sw-sub' + (done ? ' done' : '') + '" data-subhost="' + E(x) + '"><span>' + E(x) + '</span> <small>' + (done ? 'Crawled' : 'Not crawled') + '</small></button>';
      }).join('') + '</div>' : '<p class="kmuted">None with HTML pages.</p>') +
      (others ? '<p class="kmuted">' + E(others + ' more: APIs, staging, admin or no response') + '</p>' : '');
  }
  function findSubs(host) {
    subs[host] = { loading: true };
    drawSubs();
    return Promise.resolve().then(function () { return engine.subdomains(host); }).then(function (a) {
      if (a && a.error && !(a.sites || []).length) throw new Error(a.error);
      subs[host] = { sites: (a && a.sites) || [], others: (a && a.others) || [] };
    }, function (err) { subs[host] = { error: lastLine(err && err.message !== undefined ? err.message : err) }; }).then(drawSubs);
  }
  function wireSubs() {
    var box = $('sw-subs'), pop = $('swpop');
    if (!box) return;
    box.addEventListener('click', function (ev) {
      var t = ev.target;
      if (t.closest('[data-subfind]')) { ev.preventDefault(); findSubs(subsHost()); return; }
      var b = t.closest('[data-subhost]');
      if (!b) return;
      ev.preventDefault();
      if (pop) pop.hidden = true;
      if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open({ host: b.getAttribute('data-subhost') });
    });
    // A failed look-up is forgotten when the pop-up closes, so the link comes back when it opens again.
    if (pop && typeof MutationObserver !== 'undefined') new MutationObserver(function () {
      if (pop.hidden) Object.keys(subs).forEach(function (h) { if (subs[h].error) delete subs[h]; });
      else drawSubs();
    }).observe(pop, { attributes: true, attributeFilter: ['hidden'] });
  }
  function crumbs() {
    var b = $('b-back'), vt = $('vt'), crumb = $('crumb');
    var top = stack[stack.length - 1];
    if (b) {
      b.hidden = !top; b.disabled = !top;
      if (top) {
        var label = top.issue ? 'The Check' : LABEL(top.section);
        b.classList.toggle('tohome', top.section === 'home' && !top.issue);
        b.textContent = top.section === 'home' && !top.issue ? '' : '‹ ' + label;
        if (top.section === 'home' && !top.issue) b.innerHTML = VekraIcons.svg('home');
        // The section's name is a {label} of the tables: it reads in the language inside the sentence.
        var tip = top.issue ? 'Back to the check in ' + LABEL(top.section) + ' (⌘[)' : 'Back to ' + LABEL(top.section) + ' (⌘[)';
        b.title = tip; b.setAttribute('aria-label', tip);
      }
    }
    var global = ['home', 'progress', 'calendar', 'org'].indexOf(App.section) >= 0 || (!App.data && !App.live);
    document.documentElement.classList.toggle('scope-global', global);
    // A running crawl on screen takes every screen but those drawn by a script of their own.
    var ownScreen = ['home', 'org', 'audit', 'calendar', 'progress'].indexOf(App.section) >= 0 && screenBuilt(App.section) && SCREEN_SCRIPT[App.section];
    if (vt) { vt.textContent = App.live && !ownScreen ? 'Overview' : TITLE(App.section); vt.title = vt.textContent; }
    if (!crumb) return;
    if (global) { crumb.innerHTML = ''; return; }
    if (App.live) { crumb.innerHTML = '<span>' + E(String(App.live.host || '')) + '</span> ' + K.tag(K.liveState(App.live), 'live'); return; }
    var meta = crawlMeta();
    var host = meta ? String(meta.host || '').replace(/^www\./i, '') : '';
    var when = meta ? (meta.started_at ? 'Started ' + K.dtz(meta.started_at) : K.crawlDate(meta)) : '';
    var rechecking = App.busy && App.busyKind === 'recheck' && App.busyRun === App.run;
    crumb.innerHTML = (App.section !== 'property' && host ? '<button type="button" class="btn klink" data-go="property" title="' + E(host) + '">' + E(host) + '</button><span class="ksep" aria-hidden="true">›</span>' : '') +
      '<span title="' + E(when) + '">' + E(when) + '</span> ' + (rechecking ? K.tag('Running the Checks', 'live') : meta ? K.crawlTag(meta) : '');
    K.wire(crumb);
  }
  // The toolbar keeps the question box usable when its row is short of room (a long heading, the
  // crawl's host, longer words in another language): it drops, one step at a time and only as far
  // as needed, the box's shortcut hint, the Back button's label, then the words of the Ask, Export
  // and Crawl buttons, which keep their names and tooltips. Still short, the box takes the room the
  // crumb's date gives by wrapping, as far as that cuts neither the heading nor the crumb and keeps
  // the toolbar's height; then the heading gives way. Each step is undone when room returns.
  var FIT_STEPS = 4, FIT_ASK = 160;
  function fitToolbar() {
    var bar = $('toolbar'), box = $('ask'), askbar = box && box.parentNode;
    if (!bar || !box) return;
    var on = 0;
    for (var i = 1; i <= FIT_STEPS; i++) bar.classList.remove('tb-fit' + i);
    askbar.style.minWidth = '';
    var crumb0 = $('crumb'), host0 = crumb0 && crumb0.querySelector('.klink');
    if (crumb0) crumb0.style.minWidth = '';
    if (host0) host0.style.minWidth = '';
    if (!box.getClientRects().length) return;
    while (on < FIT_STEPS && box.getBoundingClientRect().width < FIT_ASK) bar.classList.add('tb-fit' + (++on));
    var short = FIT_ASK - box.getBoundingClientRect().width;
    if (short > 0) {
      var vt = $('vt'), high = bar.offsetHeight, from = askbar.getBoundingClientRect().width;
      var parts = [vt].concat(crumb0 ? [].slice.call(crumb0.children) : []).filter(Boolean);
      var cut = function (e) { return e.scrollWidth > e.clientWidth; };
      var was = parts.map(cut);
      var whole = function () { return bar.offsetHeight <= high && parts.every(function (e, k) { return was[k] || !cut(e); }); };
      var w = Math.ceil(from + short);
      for (; w > from; w -= 8) { askbar.style.minWidth = w + 'px'; if (whole()) break; }
      if (w <= from) askbar.style.minWidth = '';
    }
    // Still short, or the crumb cutting the crawl's host: the crumb keeps its width with the host
    // whole and the heading gives way (cut with an ellipsis, whole in its tooltip), as far as the
    // row holds without running out of the toolbar.
    var lack = host0 ? Math.max(0, host0.scrollWidth - host0.clientWidth) : 0;
    short = FIT_ASK - box.getBoundingClientRect().width;
    if (crumb0 && (short > 0 || lack > 0)) {
      var keep = [crumb0.style.minWidth, askbar.style.minWidth];
      crumb0.style.minWidth = Math.ceil(crumb0.getBoundingClientRect().width + lack) + 'px';
      if (host0) host0.style.minWidth = host0.scrollWidth + 'px';
      if (short > 0) askbar.style.minWidth = Math.ceil(askbar.getBoundingClientRect().width + short) + 'px';
      var over = bar.scrollWidth - bar.clientWidth;
      if (over > 0 && short > 0) askbar.style.minWidth = Math.max(0, Math.ceil(askbar.getBoundingClientRect().width - over)) + 'px';
      if (bar.scrollWidth > bar.clientWidth) { crumb0.style.minWidth = keep[0]; askbar.style.minWidth = keep[1]; if (host0) host0.style.minWidth = ''; }
    }
    // A button whose words gave way is named whole by its tooltip, in the words it shows.
    ['b-ask', 'b-export', 'b-recrawl'].forEach(function (id) {
      var b = $(id);
      if (!b || (b.title && !b.hasAttribute('data-fittip'))) return;
      var words = b.textContent.replace(/\s+/g, ' ').trim();
      if (words && b.title !== words) { b.title = words; b.setAttribute('data-fittip', ''); }
    });
  }
  function wireFit() {
    var bar = $('toolbar');
    if (!bar || typeof requestAnimationFrame === 'undefined') return;
    var queued = false;
    var later = function () { if (queued) return; queued = true; requestAnimationFrame(function () { queued = false; fitToolbar(); }); };
    if (typeof ResizeObserver !== 'undefined') new ResizeObserver(later).observe(bar);
    if (typeof MutationObserver !== 'undefined') new MutationObserver(later).observe(bar, { childList: true, subtree: true, characterData: true, attributeFilter: ['hidden'] });
    addEventListener('resize', later);
    later();
  }
  function place() {
    var work = document.querySelector('.work'), det = $('detail'), ov = $('overview');
    if (!work) return;
    if (det && ov && det.parentNode !== work) work.insertBefore(det, ov);
    work.className = 'work shell' + (App.sel ? '' : ' nosel') + (App.section === 'urls' ? ' securls' : '');
  }
  function headAndState(show) {
    // Above the work area, so the side-by-side layout of grid and detail pane keeps its two columns.
    var work = document.querySelector('.work');
    if (!work) return;
    var gh = $('ghead'), sb = $('statebar');
    if (!gh) { gh = document.createElement('div'); gh.id = 'ghead'; work.parentNode.insertBefore(gh, work); }
    if (!sb) { sb = document.createElement('div'); sb.id = 'statebar'; work.parentNode.insertBefore(sb, work); }
    var meta = crawlMeta();
    if (show && App.data && meta && typeof statusLine === 'function') {
      sb.innerHTML = statusLine(meta); sb.hidden = !sb.innerHTML;
      gh.innerHTML = K.head({ title: 'All URLs' }); gh.hidden = false;
      if (typeof wireCrawlActions === 'function') wireCrawlActions(sb);
    } else { sb.hidden = true; gh.hidden = true; }
  }
  function showWork(on) {
    var work = document.querySelector('.work'), studio = $('studio'), tabs = $('tabs');
    if (work) work.hidden = !on;
    if (studio) studio.hidden = on;
    if (tabs) tabs.hidden = true;
    // The grid's heading and crawl banner sit above the work area: a screen
    // of its own draws without them.
    if (!on) { var gh = $('ghead'), sb = $('statebar'); if (gh) gh.hidden = true; if (sb) sb.hidden = true; }
  }
  var coreDrawAll = drawAll;
  // The screen registered under a name, when it can draw.
  function screenDraw(obj) { return obj && typeof obj.draw === 'function' ? obj : null; }
  // The script each screen needs; a screen whose script is not in the page
  // says so instead of falling back to another screen's frame.
  var SCREEN_SCRIPT = { home: 'VekraHome', org: 'VekraOrg', audit: 'VekraAudit', calendar: 'VekraCalendar', progress: 'VekraProgress',
    property: 'VekraProperty', history: 'VekraHistory', searchconsole: 'VekraGoogleData', analytics: 'VekraGoogleData', aivisibility: 'VekraGoogleData',
    analysis: 'VekraAnalysis', competitors: 'VekraCompetitors', plan: 'VekraPlan', rendering: 'VekraRenderView', map: 'VekraMap', robots: 'VekraRobots',
    migrate: 'VekraMigrate', external: 'VekraExternalLinks', linkops: 'VekraLinkOps', backlinks: 'VekraBacklinks', prompts: 'VekraPrompts',
    search: 'VekraSearch', structure: 'VekraStructure', compare: 'VekraCompare' };
  function screenBuilt(sec) {
    var name = SCREEN_SCRIPT[sec];
    if (!name) return true;
    return !!screenDraw(K.mod(name));
  }
  // The title the toolbar shows for a section.
  function TITLE(sec) { return sec === 'org' && (!App.org || App.org === '*') ? 'Portfolios' : LABEL(sec); }
  function notBuilt(sec) {
    showWork(false);
    var st = $('studio');
    if (!st) return;
    st.className = 'one';
    var label = TITLE(sec);
    var choose = sec === 'home' && App.loaded && App.sites.length && !App.data;
    st.innerHTML = K.head({ title: label }) + '<div class="kstate notbuilt"><p>' + E(label + ' is not in this build yet.') + '</p>' +
      (choose ? '<button type="button" class="btn go" data-nprop>Choose a Property…</button>' : '') + '</div>';
    var b = st.querySelector('[data-nprop]');
    if (b) b.addEventListener('click', function (ev) { ev.stopPropagation(); openSwitcher(); });
    drawStatus();
    setButtons();
  }
  function dispatch() {
    nav(); crumbs();
    var sec = App.section;
    // Home before the first crawl is the first-run screen.
    var firstRunHome = sec === 'home' && App.loaded && !App.sites.length;
    if (!screenBuilt(sec) && !App.live && !firstRunHome) { notBuilt(sec); return; }
    var own = { home: 'VekraHome', org: 'VekraOrg', audit: 'VekraAudit', calendar: 'VekraCalendar', progress: 'VekraProgress' };
    var g = function (name) { return screenDraw(K.mod(name)); };
    // Home before the first crawl stays the core's first-run screen with its start row.
    if (own[sec] && g(own[sec]) && !firstRunHome) { showWork(false); g(own[sec]).draw(); return; }
    var propScreens = { history: 'VekraHistory', searchconsole: 'VekraGoogleData', analytics: 'VekraGoogleData', property: 'VekraProperty' };
    if (propScreens[sec] && g(propScreens[sec]) && (App.data || (App.run && !App.live && !App.loadError))) { showWork(false); g(propScreens[sec]).draw(sec); return; }
    var dataScreens = { aivisibility: 'VekraGoogleData', analysis: 'VekraAnalysis', competitors: 'VekraCompetitors', plan: 'VekraPlan' };
    if (dataScreens[sec] && g(dataScreens[sec]) && App.data) { showWork(false); g(dataScreens[sec]).draw(sec); return; }
    if (sec === 'dashboard' && App.data && !App.live) { App.view = 'dashboard'; showWork(false); if (typeof drawStudio === 'function') drawStudio(); return; }
    if (App.live || !App.data || sec === 'overview') {
      App.view = App.live || sec === 'overview' ? 'overview' : 'technical';
      if (App.view === 'technical' && !App.data) App.tab = 'internal';
      coreDrawAll();
      var t = $('tabs'); if (t) t.hidden = true;
      place(); headAndState(false);
      return;
    }
    if (sec === 'urls' || sec === 'log' || sec === 'compare') {
      App.view = 'technical';
      App.tab = sec === 'log' ? 'logs' : sec === 'compare' ? 'compare' : (App.urlset = urlView(App.urlset));
      coreDrawAll();
      var tb = $('tabs'); if (tb) tb.hidden = true;
      headAndState(sec === 'urls');
      place();
      return;
    }
    App.view = 'technical';
    App.tab = 'hints';
    showWork(true);
    var fb = $('filterbar'); if (fb) fb.hidden = true;
    // The grid and the inspector beside it: the first-run screen and Compare Crawls hide the inspector.
    var gr = $('grid'); if (gr) gr.hidden = false;
    var det = $('detail'); if (det) det.hidden = false;
    headAndState(false);
    place();
    drawStatus();
    setButtons();
    var tools = { rendering: 'VekraRenderView', map: 'VekraMap', robots: 'VekraRobots', migrate: 'VekraMigrate', external: 'VekraExternalLinks', linkops: 'VekraLinkOps',
      backlinks: 'VekraBacklinks', prompts: 'VekraPrompts', search: 'VekraSearch', structure: 'VekraStructure' };
    if (tools[sec] && g(tools[sec])) g(tools[sec]).draw();
    else drawCategory(sec);
    drawDetail();
  }

  // ---- category screens and All Flags
  var SEV = { fix: 'Must Fix', rev: 'Review', ai: 'AI Review', none: 'Passed', na: 'Not Applicable', cant: 'Not Run', render: 'Not Run', resolved: 'Resolved' };
  var SEV_ORDER = { 'Must Fix': 0, 'Review': 1, 'AI Review': 2, 'Resolved': 3, 'Passed': 4, 'Not Run': 5, 'Not Applicable': 6 };
  function checksRanHere() { return typeof checksRan === 'function' ? checksRan(App.data) : true; }
  // Whether the crawl has the search data a sort reads: the checks carry a figure for it (null without the data).
  function sortData(k) {
    if (k === 'urls') return true;
    return (App.issues || []).some(function (i) { return i[k] !== null && i[k] !== undefined; });
  }
  // The sort in force: the chosen one when its data exists, else by URLs.
  function issueSortKey() {
    var k = App.issueSort || ls('vekra-issue-sort') || 'clicks';
    return ['urls', 'clicks', 'visits', 'sessions', 'keyev'].indexOf(k) >= 0 && sortData(k) ? k : 'urls';
  }
  function byIssueSort(list) {
    var k = issueSortKey();
    var f = function (a, b) { return (b.count - a.count) || (b.aiCount - a.aiCount); };
    var by = {
      keyev: function (a, b) { return ((b.keyev || 0) - (a.keyev || 0)) || ((b.sessions || 0) - (a.sessions || 0)) || f(a, b); },
      sessions: function (a, b) { return ((b.sessions || 0) - (a.sessions || 0)) || f(a, b); },
      visits: function (a, b) { return ((b.visits || 0) - (a.visits || 0)) || f(a, b); },
      clicks: function (a, b) { return ((b.clicks || 0) - (a.clicks || 0)) || f(a, b); },
    };
    return list.slice().sort(by[k] || f);
  }
  function railRow(i, open) {
    var g = hgroup(i), flagged = g === 'fix' || g === 'rev';
    // Every row has its mark, so its title always stands in the title column, clear of the book icon.
    var mark = flagged ? '<i class="ndot ' + (g === 'fix' ? 'bad' : 'warn') + '"></i>' : g === 'na' ? '<span class="kmuted">–</span>' : g === 'cant' || g === 'render' ? '<span class="kmuted">◷</span>'
      : g === 'none' ? '<i class="ndot nomark"></i>' : '<i class="ndot"></i>';
    var isNew = App.diff && App.diff.newSet && App.diff.newSet[i.check_id];
    var byClicks = flagged && issueSortKey() === 'clicks';
    var right = '';
    var need = needOf(i);
    if (g === 'cant' || g === 'render') right = E(need ? (needs() ? needs().short(need.kind) : need.label) : 'Not Run');
    else if (g === 'none') right = 'Passed';
    else if (flagged) {
      right = '<span>' + E(i.judged ? n(i.count) + ' / ' + n(i.judged) : K.count(i.count, 'URL')) + '</span>' +
        (byClicks ? ' <span>' + E('· ' + K.count(Number(i.clicks) || 0, 'click')) + '</span>' : '') + '<br><small>' + E(n(indexableOf(i.check_id)) + ' indexable') + ' ' +
        (isNew ? K.tag('New', 'warn') : changePill(i)) + '</small>';
    } else if (i.aiCount || i.count) right = E(K.count(i.aiCount || i.count, 'URL'));
    // The row's tooltip, sentence by sentence, each a whole text of the tables: how many are flagged (and
    // their clicks when the rail is sorted by them), how many of those are indexable, and whether it is new.
    var tip = '';
    if (flagged) {
      var share = pct(i.count, i.judged) || '0%', clicks = Number(i.clicks) || 0;
      var flaggedTip = i.judged ? (byClicks ? n(i.count) + ' / ' + n(i.judged) + ' URLs checked are flagged (' + share + '), ' + K.count(clicks, 'Google Search Console click') + '.'
        : n(i.count) + ' / ' + n(i.judged) + ' URLs checked are flagged (' + share + ').')
        : byClicks ? n(i.count) + ' URLs flagged, ' + K.count(clicks, 'Google Search Console click') + '.' : n(i.count) + ' URLs flagged.';
      var indexableTip = n(indexableOf(i.check_id)) + ' / ' + n(i.count) + ' indexable: status 2xx, no noindex, canonical to itself or none.';
      tip = flaggedTip + ' ' + indexableTip + (isNew ? ' New: not flagged in the previous crawl.' : '');
    }
    return '<div class="rrow' + (open ? ' on' : '') + '" data-rck="' + E(i.check_id) + '" role="button" tabindex="0"' + (tip ? ' title="' + E(tip) + '"' : '') + '>' + mark +
      '<span class="rt">' + E(shortTitle(i.title)) + '</span>' + K.checkLink(i.check_id, { inline: true }) +
      (!flagged && isNew ? ' <span class="ktag" title="Not flagged in the previous crawl">New</span>' : '') + '<span class="rr">' + right + '</span></div>';
  }
  function railHtml(list, catId, foldable) {
    var by = { fix: [], rev: [], ai: [], none: [], na: [], cant: [] };
    list.forEach(function (i) { var g = hgroup(i); (by[g === 'render' ? 'cant' : g] || by.cant).push(i); });
    var stats = list.reduce(tally, noCounts()), ran = stats.ran;
    var ps = prevSev(list);
    var h = '<div class="rsum">' + E(K.count(stats.fix, 'Must Fix Check')) + K.info('ovCatFix') + (ps ? countPill(stats.fix, ps.fix) : '') + ' · ' + E(K.count(stats.rev, 'Review Check')) + K.info('ovCatRev') + (ps ? countPill(stats.rev, ps.rev) : '') +
      (stats.all ? ' · ' + (ran + stats.cant ? '<span title="' + E(K.count(stats.all, 'check') + ' in this category, ' + stats.na + ' not applicable to this crawl') + '">' + E(ran + ' / ' + (ran + stats.cant) + ' Checks Run') + '</span>' + K.info('ovCatRun') : 'Not Applicable') : '') +
      (foldable ? ' <button type="button" class="btn klink" data-railopen="0">Fold to Dots</button>' : '') + '</div>';
    var flagged = stats.fix + stats.rev;
    if (!flagged) {
      var line = !list.length ? 'No checks in this category.' : ran === 0 && stats.cant ? 'No checks in this category ran on this crawl.'
        : stats.cant ? 'No flags in the ' + K.count(ran, 'check') + ' that ran. ' + K.count(stats.cant, 'check') + ' did not run: see below.' : 'No flags in this category.';
      h += '<p class="knone">' + E(line) + '</p>';
    }
    var byCat = catId === 'issues' && App.flagView === 'cat';
    // All Flags by category: the flagged checks under their category's heading, Must Fix first in each.
    if (byCat) TOPICS.concat(EXTRA_TOPICS).forEach(function (t) {
      var mine = by.fix.concat(by.rev).filter(function (i) { return topicOf(i) === t.id; });
      if (!mine.length) return;
      var fixFirst = byIssueSort(mine).sort(function (a, b) { return (hgroup(a) === 'fix' ? 0 : 1) - (hgroup(b) === 'fix' ? 0 : 1); });
      h += '<div class="rgroup"><h4>' + E(t.label) + ' <span class="kmuted">URLs Flagged / Checked</span></h4>' + fixFirst.map(function (i) { return railRow(i, App.issue === i.check_id); }).join('') + '</div>';
    });
    [['fix', 'Must Fix'], ['rev', 'Review']].forEach(function (g) {
      if (byCat || !by[g[0]].length) return;
      h += '<div class="rgroup"><h4>' + E(g[1]) + ' <span class="kmuted">URLs Flagged / Checked</span></h4>' + byIssueSort(by[g[0]]).map(function (i) { return railRow(i, App.issue === i.check_id); }).join('') + '</div>';
    });
    var fixed = catId === 'issues' && App.diff && App.diff.known ? App.diff.fixed || [] : [];
    if (fixed.length) {
      var rk = 'issues:resolved', ropen = !!App.closedGroups.hasOwnProperty(rk) && !App.closedGroups[rk];
      h += '<div class="rgroup fold' + (ropen ? '' : ' folded') + '"><button type="button" class="rfold" data-rfold="' + rk + '" aria-expanded="' + ropen + '">' + K.chevron(ropen ? 'down' : 'right') +
        'Resolved vs. Previous Crawl <span class="kmuted">' + fixed.length + '</span></button>' + (ropen ? fixed.map(function (e) {
          var id = Array.isArray(e) ? e[0] : e.check_id, was = Array.isArray(e) ? e[2] : e.urls;
          return '<div class="rrow"><i class="ndot good"></i><s class="rt">' + E(shortTitle(Array.isArray(e) && e[1] ? e[1] : checkTitle(id))) + '</s>' + K.checkLink(id, { inline: true }) +
            '<span class="rr">' + E('was ' + n(Array.isArray(was) ? was.length : Number(was) || 0)) + '</span></div>';
        }).join('') : '') + '</div>';
    }
    [['ai', 'AI Review, Unverified'], ['none', 'Passed'], ['na', 'Not Applicable'], ['cant', 'Not Run']].forEach(function (g) {
      if (!by[g[0]].length) return;
      var key = catId + ':' + g[0];
      var touched = Object.prototype.hasOwnProperty.call(App.closedGroups, key);
      var open = touched ? !App.closedGroups[key] : !flagged && (g[0] === 'none' || g[0] === 'cant');
      h += '<div class="rgroup fold' + (open ? '' : ' folded') + '"><button type="button" class="rfold" data-rfold="' + E(key) + '" aria-expanded="' + open + '">' + K.chevron(open ? 'down' : 'right') +
        E(g[1]) + ' <span class="kmuted">' + by[g[0]].length + '</span></button>' + (open ? byIssueSort(by[g[0]]).map(function (i) { return railRow(i, App.issue === i.check_id); }).join('') : '') + '</div>';
    });
    return h;
  }
  // Why the checks of one kind of need did not run, as a line of its own ("Requires a server log").
  function notRunReason(kind, one) {
    var N = needs(), reason = N ? N.reason(kind, one) : 'Not run: requires ' + kind;
    var said = reason.replace(/^Not run: /, ''), what = said.replace(/^requires /, '');
    if (said !== what) return 'Requires ' + what;
    return said.charAt(0).toUpperCase() + said.slice(1);
  }
  function notRunPanel(list) {
    var groups = {};
    list.forEach(function (i) {
      var g = hgroup(i);
      if (g !== 'cant' && g !== 'render') return;
      var need = needOf(i) || { kind: 'other', label: 'Needs configuration' };
      var k = need.kind;
      (groups[k] = groups[k] || { need: need, list: [] }).list.push(i);
    });
    var keys = Object.keys(groups).sort(function (a, b) { return groups[b].list.length - groups[a].list.length; });
    if (!keys.length) return '';
    var total = keys.reduce(function (s, k) { return s + groups[k].list.length; }, 0);
    return '<div class="notrun"><h4>Not Run on This Crawl <span class="kmuted">' + total + '</span></h4>' + keys.map(function (k) {
      var texts = groups[k].list.map(function (i) { return (needOf(i) || {}).text || ''; });
      var one = texts.every(function (x) { return x === texts[0]; }) ? texts[0] : '';
      var reason = notRunReason(k, one);
      var act = ACT[actKey(groups[k].need)] || ACT.other;
      return '<div class="nrrow"><span>' + E(reason) + '</span><span class="kmuted">' + groups[k].list.length + '</span>' +
        (act[0] ? '<button type="button" class="btn" data-needgo="' + E(actKey(groups[k].need)) + '">' + E(act[0]) + '</button>' : '') + '</div>';
    }).join('') + '</div>';
  }
  function catPages(t) {
    var pages = (App.data && App.data.pages) || [];
    var rows = t.rows === 'redirects' ? pages.filter(function (p) { return statusGroup(p) === '3'; }) : pages.filter(function (p) { return Number(p.status) === 200 && isHTML(p); });
    var flaggedIds = {};
    App.issues.forEach(function (i) { if (topicOf(i) === t.id && i.count > 0) flaggedIds[i.check_id] = 1; });
    var facts = App.pageFacts && App.pageFacts[App.run];
    rows = rows.map(function (p) {
      var o = {}; for (var k in p) o[k] = p[k];
      o.cat_flags = (App.findingsByUrl[p.url] || []).filter(function (f) { return flaggedIds[f.check_id]; }).length;
      if (facts) mergeFacts(o, facts);
      return o;
    });
    return rows;
  }
  function mergeFacts(o, facts) {
    var hl = (facts.hreflang || {})[o.url];
    if (hl) { o.hl_langs = hl.map(function (x) { return x[0]; }).join(', '); o.hl_targets = hl.length; o.hl_pairs = hl; }
    var sd = (facts.schema || {})[o.url];
    if (sd) o.sd_types = sd.join(', ');
    var lb = ((facts.local || {})[o.url] || [])[0];
    if (lb) { o.lb_type = lb.type; o.lb_name = lb.name; o.lb_phone = lb.phone; }
  }
  function factsFor(catId) {
    if (['images', 'hreflang', 'local', 'structured'].indexOf(catId) < 0) return true;
    App.pageFacts = App.pageFacts || {};
    var run = App.run;
    if (App.pageFacts[run]) return true;
    if (App.pageFacts[run] === undefined) {
      App.pageFacts[run] = null;
      var done = function (f) {
        App.pageFacts[run] = f && typeof f === 'object' ? f : {};
        if (App.run === run && ['images', 'hreflang', 'local', 'structured'].indexOf(App.section) >= 0) drawAll();
      };
      if (engine && engine.store) engine.store('pagefacts', 'get', run).then(done, function () { done({}); });
      else done({});
    }
    return false;
  }
  function imageRows() {
    var pages = (App.data && App.data.pages) || [];
    var facts = (App.pageFacts && App.pageFacts[App.run]) || {};
    var imgs = facts.images || {};
    var out = {}, list = [], fetched = {};
    var copy = function (p) { var o = {}; for (var k in p) o[k] = p[k]; return o; };
    pages.forEach(function (p) { fetched[p.url] = p; if (ctKind(p) === 'Images') { var o = copy(p); out[p.url] = o; list.push(o); } });
    Object.keys(imgs).forEach(function (u) {
      var o = out[u];
      // An image the pages use keeps what its fetch said, whatever type its server named
      // (application/octet-stream, say): status and size as All URLs shows them.
      if (!o) { o = fetched[u] ? copy(fetched[u]) : { url: u }; out[u] = o; list.push(o); }
      o.im_alt = imgs[u].alt; o.im_pages = imgs[u].pages;
    });
    return list.sort(function (a, b) { return (Number(b.im_pages) || 0) - (Number(a.im_pages) || 0) || (a.url < b.url ? -1 : a.url > b.url ? 1 : 0); });
  }
  function presetsFor(rows) { return [['all', 'All']].concat(urlFilters(rows).filter(function (f) { return rows.some(urlFilterTest(f[0])); })); }
  function gridBar(id, rows, o) {
    App.gridPreset = App.gridPreset || {};
    var pre = App.gridPreset[id] || 'all';
    // The International and Local SEO screens offer their further views in the bar.
    var sec = o.section, intl = sec && K.mod('VekraIntl') && VekraIntl.has(sec) ? VekraIntl : null;
    var views = o.views || (intl ? intl.views(sec) : null), view = o.views ? o.view : intl ? intl.view(sec) : null;
    var setView = o.setView || (intl ? function (v) { intl.setView(sec, v); } : null);
    return VekraGrid.bar({ id: id, kind: 'url', presets: presetsFor(rows), preset: pre, q: App.q, count: o.count, file: o.file,
      views: views, view: view, setView: setView ? function (v) { setView(v); App.limit = 1000; } : null,
      setPreset: function (v) { App.gridPreset[id] = v; App.limit = 1000; }, setQ: function (v) { App.q = v; }, redraw: function () { drawAll(); } });
  }
  function presetRows(id, rows) {
    var pre = (App.gridPreset || {})[id] || 'all';
    var t = pre !== 'all' ? urlFilterTest(pre) : null;
    return t ? rows.filter(t) : rows;
  }
  function checkView(i, t, catId) {
    var c = checkOf(i.check_id) || {};
    var g = hgroup(i);
    // A check that does not say how many URLs it checked is counted against the HTML pages.
    var checked = i.judged || html200(App.data).length;
    var h = '<div class="ckhead"><h3 title="' + E(i.title) + '">' + E(shortTitle(i.title)) + '</h3><button type="button" class="btn" data-rclose title="Close this check">×</button>' +
      (g === 'fix' || g === 'rev' ? sevTag(i.type) : K.tag(SEV[g] || 'Not Run', g === 'none' ? 'good' : '')) +
      ' <span title="' + E(n(i.count) + ' URLs flagged, ' + n(checked) + ' URLs checked') + '"><b>' + E(n(i.count) + ' / ' + n(checked)) + '</b> URLs flagged / checked</span> ' +
      // A local model's reading is neither verified nor switched: it counts in no flags.
      K.checkLink(i.check_id, { text: true }) + (!i.guess && K.mod('VekraVerify') ? ' ' + VekraVerify.button(i) : '') +
      (!i.guess && K.mod('VekraSwitches') ? ' ' + VekraSwitches.button(i.check_id) : '') + '</div>';
    var rule = c.rule || String(c.acceptance || i.acceptance || '').replace(/Origin:[^.]*\.?/g, '').replace(/\s*\([^()]*\)/g, '').replace(/^\s*(Fail on|Flag on|Fail|Flag)(?![a-z])(\s*:)?\s*/i, '').trim();
    rule = rule.replace(/^Flagged when /i, '');
    rule = rule.charAt(0).toUpperCase() + rule.slice(1);
    h += '<div class="rulebox">' + (i.guess ? '<p>A local model\'s reading, not verified: not counted in flags.</p>' : '') +
      (rule ? '<h4>Flagged When</h4><p>' + E(rule) + '</p>' : '') + (c.means ? '<h4>What This Usually Means</h4><p>' + E(c.means) + '</p>' : '') +
      (c.fix ? '<h4>What You Could Do</h4><p>' + E(c.fix) + '</p>' + K.reviewLine() : '') +
      '<p class="kmuted">Check ID ' + E(i.check_id) + (c.source && webHref(c.source) ? ' · <a href="#" data-ourl="' + E(webHref(c.source)) + '">Source ↗</a>' : '') + '</p></div>';
    if (g === 'cant' || g === 'render') {
      var need = needOf(i) || { kind: 'other' };
      var act = ACT[actKey(need)] || ACT.other;
      var N = needs();
      return h + K.empty({ title: need.kind === 'other' ? 'Not Run' : N ? N.reason(need.kind, need.text) : 'Not Run', text: need.kind === 'other' ? whyOf(i) : act[1],
        action: act[0] ? '<button type="button" class="btn go" data-needgo="' + E(actKey(need)) + '">' + E(act[0]) + '</button>' : '' });
    }
    if (g === 'na') {
      var why = whyOf(i) || 'No URLs in this crawl match this check';
      return h + K.empty({ title: 'Not Applicable', text: why.charAt(0).toUpperCase() + why.slice(1).replace(/\.?$/, '.') });
    }
    var fs = App.byCheck[i.check_id] || [];
    if (!fs.length) {
      var readFrom = whyOf(i).replace(/\s*\([^()]*\)\s*$/, '');
      return h + K.empty({ title: 'No Flags', text: 'Passed on all ' + K.count(i.judged || 0, 'URL') + ' checked.' + (i.not_checkable ? ' Not run on ' + K.count(i.not_checkable, 'URL') + '.' : '') +
        (readFrom ? ' Read from: ' + readFrom + '.' : '') });
    }
    var byUrl = {}, order = [];
    fs.forEach(function (f) { if (!byUrl[f.url]) { byUrl[f.url] = []; order.push(f.url); } byUrl[f.url].push(f); });
    var facts = App.pageFacts && App.pageFacts[App.run];
    var rows = order.map(function (u) {
      var p = App.byUrl[u] || { url: u }, o = {};
      for (var k in p) o[k] = p[k];
      if (facts) mergeFacts(o, facts);
      var list = byUrl[u];
      o.evidence = evClean(list[0].evidence) + (list.length > 1 ? ' (+' + (list.length - 1) + ' more)' : '');
      return o;
    });
    var q = String(App.q || '').toLowerCase();
    if (q) rows = rows.filter(function (r) { return ['url', 'title', 'evidence'].some(function (k) { return r[k] && String(r[k]).toLowerCase().indexOf(q) >= 0; }); });
    var id = catId + ':check:url';
    var all = order.length;
    rows = VekraGrid.apply(id, presetRows(id, rows));
    var base = catId === 'images' ? ['status', 'title'] : catId === 'issues' || catId === 'other' ? ['title', 'status'] : (t ? t.cols : []).filter(function (k) { return k !== 'url' && k !== 'cat_flags'; });
    if (!facts) base = base.filter(function (k) { return ['hl_langs', 'hl_targets', 'sd_types'].indexOf(k) < 0; });
    var cols = ['url', 'evidence'].concat(base);
    // The Search Console clicks of each flagged URL, when the crawl has them.
    if (cols.indexOf('clicks') < 0 && App.data && App.data.gsc && Number(App.data.gsc.matched) > 0) cols.push('clicks');
    var narrowed = rows.length !== all;
    return h + gridBar(id, rows, { count: narrowed ? n(rows.length) + ' / ' + K.count(all, 'URL') : K.count(all, 'URL'), file: shortTitle(i.title) }) + table(cols, rows, 'url', { id: id, none: 'No URLs match', filtered: narrowed });
  }
  function pagesView(t) {
    if (t.id === 'images') {
      if (!factsFor('images')) return K.busy('Reading images and alt text from the HTML this crawl stored');
      var im = imageRows();
      var qi = String(App.q || '').toLowerCase();
      if (qi) im = im.filter(function (r) { return String(r.url).toLowerCase().indexOf(qi) >= 0 || String(r.im_alt || '').toLowerCase().indexOf(qi) >= 0; });
      var idi = 'images:pages:url';
      im = VekraGrid.apply(idi, presetRows(idi, im));
      return gridBar(idi, im, { count: K.count(im.length, 'image'), file: t.label }) + table(t.cols, im, 'url', { id: idi, none: imageRows().length ? 'No images match' : 'No images in this crawl' });
    }
    // AI Search opens on what the AI bots' user agents are served; its pages table is the other view.
    var aiViews = t.id === 'ai' ? AI_VIEWS : null;
    if (aiViews && (App.aiView || 'agents') === 'agents') {
      return '<div class="gbar aiview"><label class="gview">View <select data-aiview>' + aiViews.map(function (v) {
        return '<option value="' + v[0] + '"' + (v[0] === 'agents' ? ' selected' : '') + '>' + E(v[1]) + '</option>';
      }).join('') + '</select></label></div>' + botsView();
    }
    var what = { hreflang: 'hreflang annotations', local: 'LocalBusiness markup', structured: 'schema types' }[t.id];
    if (what && !factsFor(t.id)) return K.busy('Reading ' + what + ' from the HTML this crawl stored');
    var intl = K.mod('VekraIntl') && VekraIntl.has(t.id) ? VekraIntl : null;
    if (intl && intl.view(t.id) !== 'pages') return intl.draw(t.id, (App.pageFacts && App.pageFacts[App.run]) || {});
    var rows = catPages(t);
    var q = String(App.q || '').toLowerCase();
    if (q) rows = rows.filter(function (r) { return ['url', 'title', 'description', 'h1'].some(function (k) { return r[k] && String(r[k]).toLowerCase().indexOf(q) >= 0; }); });
    rows.sort(function (a, b) { return b.cat_flags - a.cat_flags; });
    var id = t.id + ':pages:url';
    var total = rows.length;
    rows = VekraGrid.apply(id, presetRows(id, rows));
    var unit = t.rows ? ['URL', 'URLs'] : ['HTML page', 'HTML pages'];
    return gridBar(id, rows, { section: t.id, views: aiViews, view: aiViews ? 'pages' : null, setView: aiViews ? function (v) { App.aiView = v; } : null, count: rows.length === total ? K.count(total, unit[0], unit[1]) : n(rows.length) + ' / ' + K.count(total, unit[0], unit[1]), file: t.label }) +
      table(t.cols, rows, 'url', { id: id, none: total ? 'No URLs match' : t.rows ? 'No redirects in this crawl' : 'No HTML Pages in this crawl' });
  }
  var AI_VIEWS = [['agents', 'User Agents'], ['pages', 'All HTML Pages']];
  function statusBannerLine() {
    var meta = crawlMeta();
    return meta && typeof statusLine === 'function' ? statusLine(meta) : '';
  }
  function drawCategory(sec) {
    var g = $('grid');
    if (!g) return;
    var t = topic(sec);
    if (sec === 'issues') { g.innerHTML = allFlags(); wireCategory(g); K.wire(g); return; }
    if (!t) { g.innerHTML = estate('Overview', ''); return; }
    var links = { links: [['external', 'External Links Tool ›']], ai: [['aivisibility', 'AI Visibility Report ›']], gsc: [['searchconsole', 'Search Console Report ›'], ['analytics', 'Analytics Report ›']] }[t.id] || [];
    var head = K.head({ title: t.label, purpose: t.purpose, icon: t.id, after: t.id === 'gsc' ? K.info('catGsc') : t.id === 'ux' ? K.info('catUx') : '',
      actions: links.map(function (l) { return '<button type="button" class="btn klink" data-go="' + l[0] + '">' + E(l[1]) + '</button>'; }).join('') }) + statusBannerLine();
    if (!App.data) { g.innerHTML = head + estate('Choose a Property', 'Open a crawl of a property to read this screen.'); return; }
    if (!checksRanHere()) {
      var meta = crawlMeta() || {};
      var st = typeof crawlStatus === 'function' ? crawlStatus(App.data, meta) : null;
      g.innerHTML = head + K.empty({ title: K.notRun(meta) || 'Not run: this crawl holds no checks', text: (st && st.none) || 'Flags appear here once the checks have run.',
        action: st && typeof crawlActions === 'function' ? crawlActions(st, false) : '' });
      if (typeof wireCrawlActions === 'function') wireCrawlActions(g);
      return;
    }
    var list = App.issues.filter(function (i) { return topicOf(i) === t.id; });
    if (App.issue && !list.some(function (i) { return i.check_id === App.issue; })) App.issue = null;
    var open = App.issue ? list.filter(function (i) { return i.check_id === App.issue; })[0] : null;
    var main = open ? checkView(open, t, t.id) : pagesView(t);
    var r = rail(t, list);
    g.innerHTML = head + '<div class="catwrap' + (r.folded ? ' folded' : '') + '"><aside class="rail' + (r.folded ? ' dots' : '') + '" data-form="' + r.form + '">' + r.html + '</aside><section class="catmain">' + main + '</section></div>';
    if (K.mod('VekraIntl') && VekraIntl.has(sec)) VekraIntl.wire(g, sec, (App.pageFacts && App.pageFacts[App.run]) || {});
    wireCategory(g);
    K.wire(g);
  }
  // A category's rail. Beside an open detail pane docked at the side it folds to a column of dots, unless
  // the user chose to keep the names; without an open pane it always shows them.
  function railFolds() { return !!App.sel && window.innerWidth > 1180 && App.dock !== 'bottom'; }
  function rail(t, list) {
    var beside = railFolds(), folded = beside && !App.railOpen;
    var st = topicStats()[t.id] || { fix: 0, rev: 0 };
    var top = folded ? '<div class="rdots"><b class="kt-bad">' + st.fix + '</b> <b class="kt-warn">' + st.rev + '</b><button type="button" class="btn" data-railopen="1">Show the Check Names</button></div>' : '';
    return { folded: folded, form: (beside ? 'side' : 'none') + (folded ? ' dots' : ''), html: top + sortButtons(list) + railHtml(list, t.id, beside && !folded) + (folded ? '' : notRunPanel(list)) };
  }
  // The detail pane opened, closed or moved: the rail takes the form that goes with it, the table beside it untouched.
  function railFit() {
    var el = document.querySelector('#grid .catwrap > aside.rail'), t = topic(App.section);
    if (!el || !t || App.section === 'issues' || !App.data) return;
    var form = (railFolds() ? 'side' : 'none') + (railFolds() && !App.railOpen ? ' dots' : '');
    if (el.getAttribute('data-form') === form) return;
    var r = rail(t, App.issues.filter(function (i) { return topicOf(i) === t.id; }));
    el.setAttribute('data-form', r.form);
    el.className = 'rail' + (r.folded ? ' dots' : '');
    el.parentNode.classList.toggle('folded', r.folded);
    el.innerHTML = r.html;
    K.wire(el);
  }
  // The sort line of a rail; `more` (the All Flags view choice) stands in it whether or not a sort does.
  function sortButtons(list, more) {
    var has = { urls: true, clicks: sortData('clicks'), visits: sortData('visits'), sessions: sortData('sessions'), keyev: sortData('keyev') };
    if (!(has.clicks || has.visits || has.sessions) || !list.some(function (i) { return i.count > 0; })) return more ? '<div class="rsort">' + more + '</div>' : '';
    var cur = issueSortKey();
    var b = [['urls', 'URLs', 'The checks with the most URLs first'], ['clicks', 'Clicks', 'The checks whose flagged URLs get the most Google Search Console clicks first'],
      ['visits', 'Visits', 'The checks whose flagged URLs get the most Microsoft Clarity visits first'], ['sessions', 'Sessions', 'The checks whose flagged URLs get the most Google Analytics organic sessions first'],
      ['keyev', 'Key Events', 'The checks whose flagged URLs get the most Google Analytics key events first']].filter(function (x) { return has[x[0]]; });
    return '<div class="rsort">Sort By ' + b.map(function (x) { return '<button type="button" class="btn' + (cur === x[0] ? ' on' : '') + '" data-isort="' + x[0] + '" title="' + E(x[2]) + '">' + E(x[1]) + '</button>'; }).join('') + (more || '') + '</div>';
  }
  var FLAG_PRESETS = [['all', 'With flags'], ['fix', 'Must Fix'], ['rev', 'Review'], ['new', 'New vs. Previous Crawl'], ['resolved', 'Resolved vs. Previous Crawl'],
    ['ai', 'AI Review, Unverified'], ['none', 'Passed'], ['na', 'Not Applicable'], ['cant', 'Not Run'], ['every', 'All Checks']];
  (function addCheckColumns() {
    // A figure of the check table with what it counts as its tooltip.
    var said = function (tip) { return function (r, v) { return '<span title="' + E(tip) + '">' + n(v) + '</span>'; }; };
    var add = {
      ck_title: { l: 'Check', wide: true, f: function (r) {
        var isNew = App.diff && App.diff.newSet && App.diff.newSet[r.check_id];
        return E(shortTitle(r.title)) + K.checkLink(r.check_id, { inline: true }) + (r.ck_sev === 'Resolved' ? '' : isNew ? ' ' + K.tag('New', 'warn') : ' ' + changePill(r));
      }, csv: function (r) { return shortTitle(r.title); }, sv: function (r) { return shortTitle(r.title); } },
      ck_sev: { l: 'Severity', sv: function (r) { return SEV_ORDER[r.ck_sev]; }, f: function (r) { var tone = { 'Must Fix': 'bad', 'Review': 'warn', 'Passed': 'good', 'Resolved': 'good' }[r.ck_sev] || ''; return K.tag(r.ck_sev, tone); },
        csv: function (r) { return r.ck_sev; } },
      ck_cat: { l: 'Category' }, ck_urls: { l: 'URLs', n: true, off: true, e: 'No URLs: the check has no flags' },
      ck_pct: { l: 'Flagged / Checked', n: true, sv: function (r) { return r.judged ? r.count + (r.count / r.judged * 100) / 1000 : r.count; },
        f: function (r) { return '<span title="' + E(n(r.count) + ' URLs flagged / ' + n(r.judged) + ' URLs checked') + '"><b>' + E(n(r.count) + ' / ' + n(r.judged)) + '</b> ' + E(pct(r.count, r.judged)) + '</span>'; },
        csv: function (r) { return r.count + ' / ' + (r.judged || 0); } },
      ck_clicks: { l: 'Clicks', n: true, e: 'No clicks: no flagged URL', f: said('Google Search Console clicks on the URLs this check flags') },
      ck_sessions: { l: 'Organic Sessions', n: true, f: said('Google Analytics 4 organic sessions landing on the URLs this check flags') },
      ck_keyev: { l: 'Key Events', n: true, f: said('Google Analytics 4 key events in organic sessions on the URLs this check flags') },
      ck_visits: { l: 'Visits', n: true, f: said('Microsoft Clarity sessions on the URLs this check flags') },
      ck_why: { l: 'Reason', wide: true },
      ck_idx: { l: 'Indexable', n: true, f: function (r, v) { return '<span title="' + E(n(v) + ' / ' + n(r.count) + ' indexable: status 2xx, no noindex, canonical to itself or none') + '">' + n(v) + '</span>'; } }, ck_chg: { l: 'vs. Previous Crawl', n: true, off: true, e: 'Not checked in the previous crawl',
        sv: function (r) { var c = flagChange(r); return c ? c.now - c.before : null; }, f: function (r) { return changePill(r); } },
      in_sitemap: { l: 'In Sitemap' }, hl_langs: { l: 'Hreflang Languages', keep: true, e: 'No hreflang on this URL',
        // The tooltip lists each language with the URL it points to.
        f: function (r, v) { return '<span title="' + E((r.hl_pairs || []).map(function (x) { return x[0] + ': ' + x[1]; }).join('\n')) + '">' + E(v) + '</span>'; } }, hl_targets: { l: 'Hreflang Targets', n: true, keep: true, e: 'No hreflang on this URL' },
      sd_types: { l: 'Schema Types', keep: true, e: 'No structured data on this URL' }, im_pages: { l: 'HTML Pages Using It', n: true, e: 'Not used by an HTML page of this crawl', f: function (r, v) { return '<span title="HTML pages that use this image">' + n(v) + '</span>'; } },
      lb_type: { l: 'Business Type' }, lb_name: { l: 'Business Name' }, lb_phone: { l: 'Phone' },
    };
    for (var k in add) if (!COL[k] || k.indexOf('ck_') === 0) COL[k] = add[k];
  })();
  function checkRows() {
    return App.issues.map(function (i) {
      var o = {}; for (var k in i) o[k] = i[k];
      var g = hgroup(i);
      o.ck_sev = SEV[g] || 'Not Run';
      var t = topic(topicOf(i));
      o.ck_cat = t ? t.label : 'Other';
      o.ck_urls = i.count || i.aiCount || null;
      o.ck_idx = i.count ? indexableOf(i.check_id) : null;
      // A check without flagged URLs has no figures of its own to sum.
      ['clicks', 'visits', 'sessions', 'keyev'].forEach(function (k) { o['ck_' + k] = i.count && i[k] !== undefined ? i[k] : null; });
      var need = needOf(i);
      o.ck_why = g === 'cant' || g === 'render' ? (!need || need.kind === 'other' ? 'Not run: ' + whyOf(i) : needs().reason(need.kind, need.text)) : g === 'na' ? whyOf(i) : '';
      o._g = g;
      return o;
    });
  }
  function resolvedRows() {
    var d = App.diff;
    if (!d || !Array.isArray(d.fixed)) return [];
    return d.fixed.map(function (e) {
      var id = Array.isArray(e) ? e[0] : e.check_id, cur = checkOf(id);
      var was = Array.isArray(e) ? e[2] : e.urls;
      var t = topic(topicOf(cur || { check_id: id }));
      return { check_id: id, title: Array.isArray(e) ? e[1] || checkTitle(id) : e.title || checkTitle(id), ck_sev: 'Resolved', ck_cat: t ? t.label : 'Other',
        ck_why: 'On ' + K.count(Array.isArray(was) ? was.length : Number(was) || 0, 'URL') + ' in the previous crawl', count: 0, judged: 0, _g: 'resolved' };
    });
  }
  function allFlags() {
    var d = App.data;
    var head = K.head({ title: 'All Flags', icon: 'issues' }) + statusBannerLine();
    if (!d) return head + estate('Choose a Property', 'Open a crawl of a property to read its flags.');
    if (App.issue) {
      var open = App.issues.filter(function (i) { return i.check_id === App.issue; })[0];
      var view = App.flagView || 'list';
      var choice = 'View ' + [['list', 'List'], ['cat', 'By Category']].map(function (v) {
        return '<button type="button" class="btn' + (view === v[0] ? ' on' : '') + '" data-fview="' + v[0] + '">' + E(v[1]) + '</button>';
      }).join('');
      if (open) return head + '<div class="catwrap"><aside class="rail">' + sortButtons(App.issues, choice) + railHtml(App.issues, 'issues') + '</aside><section class="catmain">' +
        checkView(open, null, 'issues') + '</section></div>';
      App.issue = null;
    }
    var rows = checkRows();
    var by = function (g) { return rows.filter(function (r) { return r._g === g; }); };
    var fix = by('fix').length, rev = by('rev').length;
    var ps = prevSev(App.issues);
    var fig = flagFigures();
    var flags = d.summary && typeof d.summary.flags === 'number' ? d.summary.flags : fig.flags;
    var hasClicks = fig.hasClicks, clicks = fig.clicks, urlCount = fig.urls;
    var diff = App.diff && App.diff.known;
    var newCount = diff ? rows.filter(function (r) { return App.diff.newSet[r.check_id]; }).length : 0;
    var resolved = resolvedRows();
    var strip = K.strip([
      { l: fix === 1 ? 'Must Fix Check' : 'Must Fix Checks', v: fix, tone: fix ? 'bad' : '', info: 'ovMustFix', go: fix ? 'flags:fix' : '', html: '<b>' + n(fix) + '</b>' + (ps ? countPill(fix, ps.fix) : '') },
      { l: rev === 1 ? 'Review Check' : 'Review Checks', v: rev, tone: rev ? 'warn' : '', info: 'ovReview', go: rev ? 'flags:rev' : '', html: '<b>' + n(rev) + '</b>' + (ps ? countPill(rev, ps.rev) : '') },
      // Against the previous crawl's flags only when the two crawls compare (their HTML pages within a factor of two).
      { l: flags === 1 ? 'Flag' : 'Flags', v: flags, info: 'ovFlags', go: flags ? 'flags:all' : '',
        html: '<b>' + n(flags) + '</b>' + (App.diff && App.diff.comparable && isFinite(App.diff.was_flags) && App.diff.was_flags !== null ? countPill(flags, App.diff.was_flags) : '') },
      // Both figures are of the flagged checks' URLs: they open the checks with flags.
      hasClicks ? { l: 'Clicks on Flagged URLs (Google Search Console' + (d.gsc && d.gsc.days ? ', Last ' + d.gsc.days + ' Days' : '') + ')', v: clicks, info: 'afClicks',
        title: 'Google Search Console clicks summed over the ' + K.count(urlCount, 'distinct flagged URL'), go: clicks ? 'flags:all' : '' }
        : { l: urlCount === 1 ? 'URL With Flags' : 'URLs With Flags', v: urlCount, info: 'afUrls', go: urlCount ? 'flags:all' : '',
          // Link or canonical targets the crawl never fetched count here, not among the fetched URLs of the export sheet.
          sub: urlCount > fig.fetched ? n(fig.fetched) + ' fetched, ' + n(urlCount - fig.fetched) + ' not fetched' : '' },
      diff ? { l: newCount === 1 ? 'New Check' : 'New Checks', v: newCount, sub: 'vs. Previous Crawl', info: 'ovNew', go: newCount ? 'flags:new' : '' } : null,
      diff ? { l: resolved.length === 1 ? 'Resolved Check' : 'Resolved Checks', v: resolved.length, info: 'ovResolved', go: resolved.length ? 'flags:resolved' : '' } : null,
    ]).replace(/data-go="flags:([a-z]+)"/g, 'data-fshow="$1"');
    var show = App.flagShow || 'all';
    var present = { all: true, fix: fix > 0, rev: rev > 0, new: diff, resolved: diff, ai: by('ai').length > 0, none: true, na: true, cant: true, every: true };
    var list;
    if (show === 'every') {
      var ord = ['fix', 'rev', 'ai', 'none', 'cant', 'render', 'na'];
      list = rows.slice().sort(function (a, b) { return ord.indexOf(a._g) - ord.indexOf(b._g); });
    } else if (show === 'resolved') list = resolved;
    else if (show === 'new') list = rows.filter(function (r) { return diff && App.diff.newSet[r.check_id]; });
    else if (show === 'all') list = rows.filter(function (r) { return r._g === 'fix' || r._g === 'rev'; });
    else if (show === 'cant') list = rows.filter(function (r) { return r._g === 'cant' || r._g === 'render'; });
    else list = by(show);
    var q = String(App.q || '').toLowerCase();
    if (q) list = list.filter(function (r) { return [r.title, r.ck_cat, r.ck_why].some(function (v) { return v && String(v).toLowerCase().indexOf(q) >= 0; }); });
    list = VekraGrid.apply('issues:checks', list);
    var cols = ['ck_title', 'ck_sev', 'ck_cat', 'ck_urls', 'ck_pct', 'ck_idx', 'ck_chg'];
    ['clicks', 'visits', 'sessions', 'keyev'].forEach(function (k) { if (App.issues.some(function (i) { return i[k]; })) cols.push('ck_' + k); });
    if (['cant', 'na', 'resolved', 'every'].indexOf(show) >= 0) cols.push('ck_why');
    var view = App.flagView || 'list';
    var bar = VekraGrid.bar({ id: 'issues:checks', kind: 'check', presets: FLAG_PRESETS.filter(function (p) { return present[p[0]]; }), preset: show, q: App.q,
      views: [['list', 'List'], ['cat', 'By Category']], view: view, setView: function (v) { App.flagView = v; },
      setPreset: function (v) { App.flagShow = v; }, setQ: function (v) { App.q = v; }, redraw: function () { drawAll(); }, count: K.count(list.length, 'check'), file: 'all-flags' });
    return head + strip + bar + table(view === 'cat' ? cols.filter(function (c) { return c !== 'ck_cat'; }) : cols, list, 'check',
      { id: 'issues:checks', none: 'No checks match', group: view === 'cat' ? function (r) { return r.ck_cat; } : null });
  }
  function wireCategory(g) {
    if (g._cw) return;
    g._cw = true;
    g.addEventListener('change', function (ev) {
      var v = ev.target.closest && ev.target.closest('[data-aiview]');
      if (!v || App.section !== 'ai') return;
      App.aiView = v.value; App.limit = 1000;
      drawAll();
    });
    g.addEventListener('click', function (ev) {
      if (App.tab !== 'hints' || ['issues'].concat(TOPICS.map(function (t) { return t.id; }), ['other', 'log']).indexOf(App.section) < 0) return;
      var t = ev.target;
      var r = t.closest('[data-rck]');
      if (r && !t.closest('[data-kcheck]')) {
        var id = r.getAttribute('data-rck');
        push();
        App.issue = App.issue === id ? null : id; App.q = ''; App.sel = null; App.limit = 1000;
        drawAll(); return;
      }
      if (t.closest('[data-rclose]')) { push(); App.issue = null; App.sel = null; drawAll(); return; }
      var f = t.closest('[data-rfold]');
      if (f) { var k = f.getAttribute('data-rfold'); App.closedGroups[k] = f.getAttribute('aria-expanded') === 'true'; drawAll(); return; }
      var ro = t.closest('[data-railopen]');
      if (ro) { App.railOpen = ro.getAttribute('data-railopen') === '1'; lsSet('vekra-rail-open', App.railOpen ? '1' : '0'); drawAll(); return; }
      var s = t.closest('[data-isort]');
      if (s) { App.issueSort = s.getAttribute('data-isort'); lsSet('vekra-issue-sort', App.issueSort); drawAll(); return; }
      var ng = t.closest('[data-needgo]');
      if (ng) { needGo(ng.getAttribute('data-needgo')); return; }
      var fv = t.closest('[data-fview]');
      if (fv) { App.flagView = fv.getAttribute('data-fview'); drawAll(); return; }
      var fs = t.closest('[data-fshow]');
      if (fs) { App.flagShow = fs.getAttribute('data-fshow'); drawAll(); return; }
      var tr = t.closest('table[data-kind="check"] tr.r');
      if (tr && App.section === 'issues' && !t.closest('a, button, .kinfo, [data-kcheck]')) {
        var row = ((App.shown || {}).check || [])[Number(tr.getAttribute('data-i'))];
        if (row && row.ck_sev !== 'Resolved') { push(); App.issue = row.check_id; App.sel = null; App.q = ''; App.limit = 1000; drawAll(); }
        ev.stopPropagation();
      }
    }, true);
  }

  // ---- start and watch
  function wireStart() {
    wireSubs();
    wireFit();
    var sw = $('sw'), pop = $('swpop');
    if (sw && pop) sw.addEventListener('click', function () { pop.hidden = !pop.hidden; });
    document.addEventListener('click', function (ev) {
      // The sidebar's rows that need a property open the switcher themselves.
      var opener = ev.target.closest && ev.target.closest('#nav [data-nprop], #nav .nneed');
      // The path as dispatched: a row the tree redrew on this click is gone from the page by now.
      var inPop = pop && (ev.composedPath ? ev.composedPath().indexOf(pop) >= 0 : pop.contains(ev.target));
      if (pop && !pop.hidden && !opener && !inPop && !(sw && sw.contains(ev.target))) pop.hidden = true;
    });
    var el = $('nav');
    if (el) el.addEventListener('click', function (ev) {
      var f = ev.target.closest('[data-fold]');
      if (f) {
        var folded = {};
        try { folded = JSON.parse(ls('vekra-nav-fold') || '{}') || {}; } catch (e) { folded = {}; }
        var k = f.getAttribute('data-fold');
        folded[k] = !folded[k];
        lsSet('vekra-nav-fold', JSON.stringify(folded));
        nav(); return;
      }
      if (ev.target.closest('[data-nprop]')) { openSwitcher(); return; }
      var c = ev.target.closest('[data-run]');
      if (c) {
        var r = c.getAttribute('data-run');
        if (App.live) browseAway();
        if (r === App.run) { if (!App.data) return; drawAll(); return; }
        App.sel = null;
        var sel = $('crawl');
        if (sel) { sel.value = r; sel.dispatchEvent(new Event('change')); } else loadCrawl(r);
        return;
      }
      var b = ev.target.closest('[data-sec]');
      if (!b || b.disabled) return;
      var id = b.getAttribute('data-sec');
      if (b.classList.contains('nneed')) { App.wantSec = id; openSwitcher(); K.toast('Choose a property first.', 4000); return; }
      if (id === 'org') go('org', { org: '*' }); else go(id);
    });
    var back_ = $('b-back');
    if (back_) back_.addEventListener('click', back);
    document.addEventListener('keydown', function (ev) {
      var cmd = ev.metaKey || ev.ctrlKey;
      if (ev.key === 'Escape' && pop && !pop.hidden) { pop.hidden = true; return; }
      if (cmd && !ev.shiftKey && String(ev.key).toLowerCase() === 'k') { ev.preventDefault(); if (pop) pop.hidden = false; return; }
      if (cmd && ev.key === '[') {
        var a = document.activeElement;
        if (a && /^(INPUT|TEXTAREA|SELECT)$/.test(a.tagName)) return;
        ev.preventDefault(); back();
      }
    });
  }
  function leftovers() {
    if (!engine || !engine.store) return;
    engine.store('leftovers', 'stop', '').then(function (a) {
      var list = (a && (a.stopped || a.crawls)) || [];
      if (!list.length) return;
      var hosts = list.map(function (c) { return c.host || c; });
      var host = hosts[0];
      K.toast(list.length === 1 ? 'A crawl of ' + host + ' was still running on the previous version of Vekra and was stopped. Resume continues it from where it stopped.'
        : list.length + ' crawls (' + hosts.join(', ') + ') were still running on the previous version of Vekra and was stopped. Resume continues it from where it stopped.', 9000);
      loadSites().then(function () { drawAll(); });
    }, function () { /* an older engine has no leftovers to stop */ });
  }
  // The sidebar follows the running work and the open crawl, and a section
  // asked for before its crawl was read opens once it is. This runs after
  // every draw and on a 300 ms watch, so a count that changed without a draw
  // (a crawl ending in another window, a queue filled by a timer) is shown
  // within the watch's period; it redraws only what changed.
  var WATCH_MS = 300;
  var watch = { tasks: -1, queue: -1, run: null };
  function sync() {
    // The running tasks: In Progress's one figure redraws the sidebar and the status bar when it changed.
    var P = K.mod('VekraProgress');
    var tasks = P && P.follow ? -1 : (App.lives || []).length, q = K.mod('VekraQueue') && VekraQueue.count ? VekraQueue.count() : 0;
    if (tasks !== watch.tasks || q !== watch.queue) { watch.tasks = tasks; watch.queue = q; nav(); }
    if (P && P.follow) P.follow();
    if (App.run !== watch.run) { watch.run = App.run; var pop = $('swpop'); if (pop) pop.hidden = true; nav(); crumbs(); }
    if (App.wantSec && App.data && !App.live) { var s = App.wantSec; App.wantSec = null; go(s); }
  }
  if (typeof document !== 'undefined' && document.getElementById) {
    // Whether a draw since the catalogue was read had the open screen's script in the page.
    var drewLoaded = false;
    drawAll = function () { dispatch(); sync(); if (App.loaded && screenBuilt(App.section)) drewLoaded = true; };
    // A window made narrower than the folding width shows the rail's names again, and wider folds it.
    if (window.addEventListener) window.addEventListener('resize', function () { railFit(); });
    // A catalogue read before this script, or before its screen's script, loaded was drawn
    // without that screen: draw it here. One already drawn with it is not drawn again.
    var started = function () {
      // Crawls a previous version left running are stopped once the first screen is drawn.
      wireStart(); K.afterFirstPicture(leftovers); if (App.loaded && !drewLoaded) drawAll(); else sync();
      if (typeof setInterval === 'function') setInterval(sync, WATCH_MS);
    };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', started); else started();
  }

  return {
    go: go, back: back, nav: nav, place: place, open: open, LABEL: LABEL, TOPICS: TOPICS, SECTIONS: SECTIONS, topicOf: topicOf, topicStats: topicStats,
    ACT: ACT, actKey: actKey, needOf: needOf, needGo: needGo, railFit: railFit, stack: function () { return stack.slice(); },
  };
})();
K.provide('VekraShell', VekraShell);
