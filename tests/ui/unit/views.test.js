'use strict';
// The audit views' pure parts, loaded as the page loads them but without a
// page: evidence cleaning and links, dates in evidence, grid conditions and
// CSV names, check categories, the crawl status, page groups, the derived
// crawl fields and the back stack.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

// A document that has nothing in it: every script's page wiring finds no element.
function stubDocument() {
  const el = { classList: { toggle() {}, add() {}, remove() {}, contains() { return false; } }, setAttribute() {}, getAttribute() { return null; } };
  return {
    readyState: 'complete', body: null, documentElement: el,
    getElementById() { return null; }, querySelector() { return null; }, querySelectorAll() { return []; },
    addEventListener() {}, removeEventListener() {}, createElement() { return { ...el, style: {}, appendChild() {}, addEventListener() {} }; },
  };
}
const FILES = ['kit.js', 'info.js', 'engine.js', ...CORE, 'views.js', 'cols.js', 'needs.js', 'needs-map.js', 'library-map.js', 'shell.js', 'codes.js'];
function app(opts = {}) {
  return load(FILES, { now: opts.now, storage: opts.storage, globals: { document: stubDocument(), setInterval: () => 0, ...(opts.globals || {}) } });
}
const plain = (v) => JSON.parse(JSON.stringify(v));

test('evidence cleaning removes the AI prefix, the dates block, the pages-read tail and the reviewer line', () => {
  const g = app();
  const cases = [
    ['The local model llama3 proposes:   The answer is short.', 'The answer is short.'],
    ['the local model qwen2.5 on this page proposes: Thin.', 'Thin.'],
    ['Dates differ. STRUCTURED DATA DATES: a, b', 'Dates differ.'],
    ['Dates differ (STRUCTURED DATA DATES: x)', 'Dates differ'],
    ['Dates differ "STRUCTURED DATA DATES: x"', 'Dates differ'],
    ['Image is large. Read 1 page (sample).', 'Image is large'],
    ['Thin text, read 1,204 pages (all)', 'Thin text,'],
    ['Looks off. A person decides whether it matters.', 'Looks off.'],
    ['  Nothing to remove  ', 'Nothing to remove'],
    [null, ''],
  ];
  for (const [text, want] of cases) assert.strictEqual(g.evClean(text), want, String(text));
});

test('dates in evidence are shown in the interface date format; other texts stay', () => {
  const g = app();
  const fmt = (y, m, d, h, mi) => g.K.fmtDate(new Date(y, m, d, h, mi), { year: true, time: true });
  const cases = [
    ['seen on October 20, 2026, 9:30 AM', 'seen on ' + fmt(2026, 9, 20, 9, 30)],
    ['Last crawl Jan 5, 2027 12:05 PM.', 'Last crawl ' + fmt(2027, 0, 5, 12, 5) + '.'],
    ['at December 1, 2026, 12:00 AM', 'at ' + fmt(2026, 11, 1, 0, 0)],
    ['February 30, 2026, 9:30 AM', 'February 30, 2026, 9:30 AM'],
    ['October 20, 2026', 'October 20, 2026'],
    ['no date here', 'no date here'],
  ];
  for (const [text, want] of cases) assert.strictEqual(g.stamp(text), want, text);
});

test('evidence links: only web addresses, attributes escaped, cut addresses left as text', () => {
  const g = app();
  g.App.byUrl = { 'https://www.example.com/a': { url: 'https://www.example.com/a' } };
  const row = { url: 'https://www.example.com/page' };
  const cut80 = 'https://www.example.com/' + 'x'.repeat(80 - 'https://www.example.com/'.length);
  const ext80 = 'https://other.example/' + 'y'.repeat(80 - 'https://other.example/'.length);
  const cases = [
    ['Links to https://www.example.com/a (404).', /data-kurl="https:\/\/www\.example\.com\/a"/, /href="https/],
    ['See https://docs.example.org/help.', /href="https:\/\/docs\.example\.org\/help" data-ourl="https:\/\/docs\.example\.org\/help"/, null],
    ['javascript:alert(1) and <img src=x onerror=alert(1)>', /&lt;img src=x onerror=alert\(1\)&gt;/, /<a|<img/],
    ['https://evil.example/"onmouseover="alert(1)', /href="https:\/\/evil\.example\/" data-ourl="https:\/\/evil\.example\/"[^>]*>https:\/\/evil\.example\/<\/a>&quot;onmouseover=&quot;/, /"onmouseover/],
    ['Cut: ' + cut80 + ' more', /Cut: https:/, /<a/],
    ['Other cut at eighty: ' + ext80, /eighty: https:/, /<a/],
    ['Cut with an ellipsis https://other.example/abc… end', /https:\/\/other\.example\/abc…/, /<a/],
    ['Linked from 3 pages; 2 images without alt text.', /data-jump="inlinks"[^>]*>Linked from 3 pages ›|data-jump="inlinks"[^>]*title="Show them">Linked from 3 pages/, null],
  ];
  for (const [text, want, never] of cases) {
    const h = g.evidenceHtml(text, row);
    assert.match(h, want, text);
    if (never) assert.doesNotMatch(h, never, text);
  }
  assert.match(g.evidenceHtml('Anchor "Read more" on 4 internal inlinks to it.', row), /data-jump="inlinks"[^>]*data-jq="Read more"/);
  assert.doesNotMatch(g.evidenceHtml('Anchor "a: b" on 4 internal inlinks.', row), /data-jq/, 'a quoted text with a colon is no search');
  assert.match(g.evidenceHtml('3 hreflang targets do not link back.', row), /data-jump="source"[^>]*data-jfind="hreflang"/);
  assert.match(g.evidenceHtml('Loads 4 version-pinned scripts from a CDN.', row), /data-jump="source"[^>]*data-jfind="src="/);
  const both = g.evidenceHtml('Linked from 3 pages; 2 images without alt text.', row);
  assert.deepStrictEqual([...both.matchAll(/data-jump="(\w+)"/g)].map((m) => m[1]), ['inlinks', 'images']);
  assert.strictEqual(g.webHref('javascript:alert(1)'), '');
  assert.strictEqual(g.webHref('data:text/html,x'), '');
  assert.strictEqual(g.webHref('https://a.example/x y'), 'https://a.example/x%20y');
});

test('grid conditions: path and first folder, numbers against empty values, Any and All, a bad regular expression', () => {
  const g = app();
  const G = g.VekraGrid;
  const rows = ['https://s.example/blog/x', 'https://s.example/blog', 'https://s.example/blog?x', 'https://s.example/blogs/y', 'https://s.example/', 'https://s.example/about']
    .map((url, i) => ({ url, inlinks: i === 4 ? null : i, title: i % 2 ? 'Garden Tools' : 'Soil' }));
  const urls = (list) => list.map((r) => r.url.replace('https://s.example', ''));
  const run = (list, any) => {
    const id = 't' + Math.random();
    g.localStorage.setItem('vekra-grid', JSON.stringify({ [id]: { list, any } }));
    return urls(G.apply(id, rows));
  };
  const cases = [
    [[{ k: 'path', op: 'starts with', v: '/blog' }], false, ['/blog/x', '/blog', '/blog?x', '/blogs/y']],
    [[{ k: 'folder', op: 'equals', v: '/blog' }], false, ['/blog/x', '/blog', '/blog?x']],
    [[{ k: 'inlinks', op: '≥', v: '3' }], false, ['/blogs/y', '/about']],
    [[{ k: 'inlinks', op: 'is empty', v: '' }], false, ['/']],
    [[{ k: 'inlinks', op: '<', v: '2' }], false, ['/blog/x', '/blog']],
    [[{ k: 'title', op: 'contains', v: 'TOOLS' }, { k: 'inlinks', op: '=', v: '0' }], true, ['/blog/x', '/blog', '/blogs/y', '/about']],
    [[{ k: 'title', op: 'contains', v: 'tools' }, { k: 'inlinks', op: '>', v: '2' }], false, ['/blogs/y', '/about']],
    [[{ k: 'title', op: 'matches regex', v: '^garden' }], false, ['/blog', '/blogs/y', '/about']],
    [[{ k: 'title', op: 'matches regex', v: '([' }], false, []],
    [[{ k: 'title', op: 'contains', v: '' }], false, urls(rows)],
  ];
  for (const [list, any, want] of cases) assert.deepStrictEqual(run(list, any), want, JSON.stringify(list) + (any ? ' any' : ''));
  assert.strictEqual(G.hasConds('none'), false);
});

test('column widths: content capped, a header wrapping to its longest word, spare room to the columns that need it, long text giving room back', () => {
  const G = app().VekraGrid;
  const fit = [
    // content, header line, longest header word, cap, fitted on double-click -> width
    [120, 90, 0, 280, false, 120],
    [900, 90, 0, 560, false, 560],
    [900, 90, 0, 560, true, 900],
    [40, 130, 80, 280, false, 80],
    [100, 130, 80, 280, false, 100],
    [40, 130, 0, 280, false, 130],
    [10, 20, 0, 280, false, 56],
  ];
  for (const [content, header, word, cap, full, want] of fit) assert.strictEqual(G.fitted({ content, header, word, cap, full }), want, JSON.stringify([content, header, word, cap, full]));
  const col = (k, w, o = {}) => ({ k, w, stored: 0, need: w, long: false, floor: 200, ...o });
  const spread = (cols, avail) => Array.from(G.spread(cols, avail));
  // Room to spare: the URL column gets its whole content first (200 more), then the status column (50 more); the last 150 are
  // shared by the columns without a chosen width in proportion to their widths (150 and 400).
  assert.deepStrictEqual(spread([col('status', 100, { need: 150 }), col('url', 200, { need: 400 }), col('size', 100, { stored: 100 })], 800), [190, 509, 100]);
  assert.deepStrictEqual(spread([col('status', 100, { need: 150 }), col('url', 200, { need: 400 })], 450), [100, 350]);
  // Too little room (160 px short): the long-text columns without a chosen width give back in proportion to their room above
  // the 200 px floor (140 and 220); the URL and the chosen width keep theirs; nothing goes under the floor.
  assert.deepStrictEqual(spread([col('url', 300), col('title', 340, { long: true }), col('description', 420, { long: true }), col('h1', 300, { long: true, stored: 300 })], 1200), [300, 277, 322, 300]);
  assert.deepStrictEqual(spread([col('url', 600), col('title', 340, { long: true })], 500), [600, 200]);
});

test('CSV file names: host, base made lower case with runs of other characters as hyphens, and the date', () => {
  const g = app({ now: Date.UTC(2026, 9, 27, 18, 0) });
  const cases = [
    ['example.com', 'all-urls', 'example-com-all-urls-2026-10-27.csv'],
    ['example.com', 'Title Tag Is Missing (HTML)', 'example-com-title-tag-is-missing-html-2026-10-27.csv'],
    ['shop.example.org', '  --Internal & External Links--  ', 'shop-example-org-internal-external-links-2026-10-27.csv'],
    ['', 'all-flags', 'all-flags-2026-10-27.csv'],
  ];
  for (const [host, base, want] of cases) assert.strictEqual(g.VekraGrid.csvName(host, base), want, base);
});

test('the category of a check: its category text, its group, its identifier prefix, else Other', () => {
  const g = app();
  const S = g.VekraShell;
  const cases = [
    [{ check_id: 'ZZ-001', category: 'Hreflang' }, 'hreflang'],
    [{ check_id: 'ZZ-001', category: 'Search Console' }, 'gsc'],
    [{ check_id: 'ZZ-002', category: 'Unknown', grp: 'links' }, 'links'],
    [{ check_id: 'ZZ-003', grp: 'logs' }, 'log'],
    [{ check_id: 'XM-999', category: 'Nothing' }, 'sitemaps'],
    [{ check_id: 'LH-001' }, 'performance'],
    [{ check_id: 'QQ-001' }, 'other'],
    [{ check_id: 'PE-036' }, 'accessibility'],
    [{ check_id: 'TE-033' }, 'log'],
  ];
  for (const [check, want] of cases) assert.strictEqual(S.topicOf(check), want, JSON.stringify(check));
});

test('crawl status: what is still to fetch, the primary action, and no Overview button on a blocked crawl', () => {
  const g = app();
  const data = { pages: [{ url: 'u', status: 200, content_type: 'text/html' }], checks: [{ check_id: 'ON-036', state: 'found' }] };
  const noChecks = { pages: data.pages, checks: [{ check_id: 'ON-036', state: 'cant' }] };
  const st = (d, c) => g.crawlStatus(d, c);
  const a = st(noChecks, { state: 'interrupted', host: 'h', urls: 40, left: 80, pql: 10, pqs: 2, rq: 3 });
  assert.match(a.text, /: its job ended before the crawl did \(the app quit, the crawler was ended from outside, or the disk filled\)\. 12 pages and 3 resources still to fetch\. Nothing fetched is lost\. The checks run at the end/);
  assert.strictEqual(a.line, '12 pages and 3 resources still to fetch. Resume continues it, then runs the checks.');
  const b = st(data, { state: 'interrupted', host: 'h', urls: 40, left: 80 });
  assert.match(b.text, /80 URLs still to fetch\. Nothing fetched is lost\. Results cover only the URLs fetched\./);
  const stopped = st(data, { state: 'stopped', host: 'h', urls: 40, left: 0 });
  assert.deepStrictEqual(plain(stopped.acts.map((x) => [x[0], !!x[2]])), [['recrawl', true], ['problem', false]]);
  const resumable = st(data, { state: 'stopped', host: 'h', urls: 40, left: 5 });
  assert.deepStrictEqual(plain(resumable.acts.map((x) => [x[0], !!x[2]])), [['resume', true], ['recrawl', false], ['problem', false]]);
  const blocked = st(data, { state: 'blocked', host: 'h', blocked_status: 403 });
  assert.strictEqual(blocked.code, 'blocked');
  assert.doesNotMatch(g.crawlActions(blocked, true), /data-st="overview">Overview/);
  assert.match(g.crawlActions(resumable, true), /data-st="overview">Overview/);
  assert.strictEqual(st(data, { state: 'done', host: 'h' }), null);
  assert.strictEqual(st(noChecks, { state: 'done', host: 'h' }).code, 'norun');
  assert.strictEqual(st(data, { state: 'limit', host: 'h', left: 9 }).acts[0][1], 'Continue Past the Limit…');
});

test('page groups: names by template, path patterns, the ticket sentence, and 10 groups against 11', () => {
  const g = app();
  g.App.data = { templates: [{ name: 'x1', example: 'https://s.example/shop/item/12' }, { name: 'x2', example: 'https://s.example/find?q=1&p=2' },
    { name: 'x3', example: 'https://s.example/news' }, { name: 'x4', example: 'https://s.example/' }, { name: 'x5abcdefghij', example: 'not a url' }], checks: [] };
  const cases = [['post', 0, 'Blog Posts'], ['category-paged', 0, 'Category pages, page 2 on'], ['tag', 1, 'tag pages'], ['not-fetched', 2, 'sitemap URL'],
    ['x1', 0, '/shop/item/…'], ['x2', 0, '/find?q…'], ['x3', 0, '/news'], ['x4', 0, '/'], ['x5abcdefghij', 0, 'Page group x5abcdef']];
  for (const [name, form, want] of cases) assert.strictEqual(g.fam(name, form), want, name);
  assert.strictEqual(g.sentence({ check_id: 'ON-004', template: 'category', urls: ['a'] }), '1 category page has no H1');
  assert.strictEqual(g.sentence({ check_id: 'IN-016', template: 'post', urls: ['a', 'b'] }), '2 blog posts point their canonical at another page');
  assert.strictEqual(g.sentence({ check_id: 'IN-019', template: 'page', urls: ['a'] }), '1 static page points its canonical at a redirect'.replace('its', 'their'));
  const groups = (count) => {
    g.App.data = { pages: [], templates: Array.from({ length: count }, (_, i) => ({ name: 'g' + i, pages: 20 - i, example: 'https://s.example/sec' + i + '/x' })), tickets: [] };
    g.App.famAll = false;
    return g.groupsCard(g.App.data, { kind: 'crawl' });
  };
  assert.doesNotMatch(groups(10), /page groups ›/);
  assert.match(groups(11), /All 11 page groups ›/);
});

test('derived fields: indexability, AI-judged checks, the blocked crawl, flags per URL', () => {
  const g = app();
  const data = {
    pages: [
      { url: 'https://s/a', status: 200, content_type: 'text/html', title: 'Hello', robots: '' },
      { url: 'https://s/b', status: 200, content_type: 'text/html', robots: 'NOINDEX' },
      { url: 'https://s/c', status: 200, content_type: 'text/html', canonical: 'https://s/a' },
      { url: 'https://s/d', status: 301 }, { url: 'https://s/e', status: 404 }, { url: 'https://s/f', status: 503 }, { url: 'https://s/g', status: null },
      { url: 'https://s/h', status: 200, content_type: 'text/html', canonical: 'https://s/h', impressions: 200, clicks: 5 },
    ],
    findings: [{ check_id: 'ON-036', url: 'https://s/a', severity: 'fail' }, { check_id: 'ON-036', url: 'https://s/a', severity: 'fail' },
      { check_id: 'TE-015', url: 'https://s/a', severity: 'warn' }, { check_id: 'ON-037', url: 'https://s/b', severity: 'warn' },
      { check_id: 'ON-037', url: 'https://s/gone', severity: 'warn' }, { check_id: 'ON-037', url: 'https://s/gone', severity: 'warn' }],
    checks: [{ check_id: 'ON-036', title: 'No title', pages_judged: 7, state: 'found' }, { check_id: 'ON-037', title: 'Long', pages_judged: 7, state: 'found' },
      { check_id: 'TE-015', title: 'AI', needs: 'the AI reader', state: 'found' }, { check_id: 'TE-023', title: 'AI quiet', needs: 'Embeddings of the pages', state: 'clean' },
      { check_id: 'RI-001', title: 'Clean', state: 'clean' }],
  };
  const ix = g.deriveCrawl(JSON.parse(JSON.stringify(data)), { state: 'done' });
  assert.deepStrictEqual(plain(Object.values(ix.byUrl).map((p) => [p.indexability_status, p.indexability])), [
    ['', 'Indexable'], ['Noindex', 'Non-Indexable'], ['Canonicalized', 'Non-Indexable'], ['Redirected', 'Non-Indexable'], ['Client error', 'Non-Indexable'],
    ['Server error', 'Non-Indexable'], ['No response', 'Non-Indexable'], ['', 'Indexable']]);
  assert.deepStrictEqual([ix.byUrl['https://s/a'].flags, ix.byUrl['https://s/a'].fixes, ix.byUrl['https://s/a'].title_len, ix.byUrl['https://s/h'].ctr], [2, 2, 5, 0.025]);
  // A URL flagged twice counts once; a flagged URL that is no page of the crawl still counts and keeps its findings.
  assert.deepStrictEqual(plain(ix.issues.map((i) => [i.check_id, i.type, i.count, i.aiCount, i.flags])),
    [['ON-036', 'Fix', 1, 0, 2], ['ON-037', 'Review', 2, 0, 3], ['TE-015', 'Review', 0, 1, 0], ['RI-001', 'Review', 0, 0, 0]]);
  // Distinct indexable URLs per check: /b is noindex and /gone is no page of the crawl.
  assert.deepStrictEqual(plain(ix.indexable), { 'ON-036': 1, 'TE-015': 1, 'ON-037': 0 });
  assert.deepStrictEqual([ix.findingsByUrl['https://s/gone'].length, ix.findingsByUrl['https://s/a'].map((f) => f.check_id).join(), ix.byCheck['ON-037'].length], [2, 'ON-036,ON-036,TE-015', 3]);
  const blocked = g.deriveCrawl(JSON.parse(JSON.stringify(data)), { state: 'blocked' });
  assert.ok(blocked.issues.every((i) => i.state === 'cant' && i.needs === 'the site blocked the crawl' && i.count === 0));
  const rows = [{ size: 5 }, { size: null }, { size: 100 }, {}, { size: 7 }];
  assert.deepStrictEqual(plain(g.sortGridRows(rows, { k: 'size', d: 'asc' }).map((r) => r.size)), [5, 7, 100, null, null]);
  assert.deepStrictEqual(plain(g.sortGridRows(rows, { k: 'size', d: 'desc' }).map((r) => r.size)), [100, 7, 5, null, null]);
  // Sorts are remembered: the same rows again give the same order even after a caller changed the answer it got;
  // other rows of the same length, or the same rows in another order, sort afresh.
  g.sortGridRows(rows, { k: 'size', d: 'asc' }).reverse();
  assert.deepStrictEqual(plain(g.sortGridRows(rows, { k: 'size', d: 'asc' }).map((r) => r.size)), [5, 7, 100, null, null]);
  const others = [{ size: 3 }, { size: 1 }, { size: 2 }, { size: 9 }, { size: 0 }];
  assert.deepStrictEqual(plain(g.sortGridRows(others, { k: 'size', d: 'asc' }).map((r) => r.size)), [0, 1, 2, 3, 9]);
  const ties = [{ size: 1, n: 'a' }, { size: 1, n: 'b' }];
  assert.deepStrictEqual(plain(g.sortGridRows(ties, { k: 'size', d: 'asc' }).map((r) => r.n)), ['a', 'b']);
  assert.deepStrictEqual(plain(g.sortGridRows(ties.slice().reverse(), { k: 'size', d: 'asc' }).map((r) => r.n)), ['b', 'a']);
});

test('the back stack: another check pushes, the same place replaces, 50 places at most, an older crawl reopens', () => {
  const g = app();
  const S = g.VekraShell;
  g.App.data = { pages: [], checks: [] }; g.App.run = 'r1';
  S.go('content', { issue: 'ON-001' });
  S.go('content', { issue: 'ON-002' });
  assert.deepStrictEqual(plain(S.stack().map((e) => [e.section, e.issue])).slice(-1), [['content', 'ON-001']]);
  const depth = S.stack().length;
  S.go('content', { issue: 'ON-002' });
  assert.strictEqual(S.stack().length, depth, 'the same place only refreshes the top entry');
  for (let i = 0; i < 51; i++) S.go(i % 2 ? 'links' : 'images', { issue: 'X-' + i });
  assert.strictEqual(S.stack().length, 50);
  assert.ok(!S.stack().some((e) => e.issue === 'ON-001'), 'the first place is gone');
  let loaded = null;
  g.loadCrawl = (run) => { loaded = run; };
  S.stack();
  g.App.run = 'r2';
  S.back();
  assert.strictEqual(loaded, 'r1', 'Back to an entry of another crawl opens that crawl');
});

test('next actions group checks that did not run; a Configure action with two reasons keeps its plain label', () => {
  const g = app();
  g.App.issues = [
    { check_id: 'PE-002', state: 'cant', needs: 'Lighthouse', count: 0 }, { check_id: 'PE-004', state: 'cant', needs: 'Lighthouse', count: 0 },
    { check_id: 'RE-001', state: 'cant', needs: 'links to other sites (not checked by this crawl: turn on Settings, Expert, Links to other sites)', count: 0 },
    { check_id: 'OR-001', state: 'cant', needs: 'Google Search Console', count: 0 },
    { check_id: 'XX-1', state: 'cant', needs: 'extra requests', count: 0 }, { check_id: 'XX-2', state: 'cant', needs: 'probe of the AI bot view', count: 0 },
  ];
  const acts = plain(g.nextActions().map((a) => [a.key, a.label, a.n]));
  assert.deepStrictEqual(acts, [['lighthouse', 'Configure Lighthouse…', 2], ['probes', 'Configure Extra Requests…', 2], ['external', 'Configure External Link Checks…', 1],
    ['connect', 'Connect Google Search Console or Google Analytics 4…', 1]]);
  g.App.issues = [{ check_id: 'A', state: 'cant', needs: 'Lighthouse', count: 0 }, { check_id: 'B', state: 'cant', needs: 'external link checks --external', count: 0 }];
  g.VekraShell.ACT.external = ['Configure…', ''];
  g.VekraShell.ACT.lighthouse = ['Configure…', ''];
  const two = g.nextActions();
  assert.ok(two.every((a) => /^Configure .+…$/.test(a.label)), 'each group has one reason');
});

test('the inspector: tabs hidden for resources and URLs outside the crawl; find in source stops at 400,000 characters and 2,000 marks', () => {
  const g = app();
  g.App.data = { pages: [], gsc: { days: 90 } };
  const cases = [
    [{ url: 'u', content_type: 'text/html' }, true, []],
    [{ url: 'u' }, true, []],
    [{ url: 'u', content_type: 'image/png' }, true, ['images', 'outlinks', 'schema', 'serp', 'source']],
    [{ url: 'u' }, false, ['findings', 'headers', 'images', 'outlinks', 'schema', 'search', 'serp', 'source']],
  ];
  for (const [row, inCrawl, want] of cases) assert.deepStrictEqual(Object.keys(g.hiddenTabs(row, inCrawl)).sort(), want, JSON.stringify(row) + inCrawl);
  g.App.data = { pages: [] };
  assert.deepStrictEqual(Object.keys(g.hiddenTabs({ url: 'u', content_type: 'text/html' }, true)), ['search'], 'no search data: no Search and Visits tab');
  const big = 'a'.repeat(399999) + 'Z' + 'Z'.repeat(100000);
  assert.deepStrictEqual(plain(g.findAll(big, 'z')), [399999]);
  assert.strictEqual(g.findAll('ab'.repeat(250000), 'B').length, 2000);
  assert.deepStrictEqual(plain(g.findAll('aaaa', 'aa')), [0, 2]);
  assert.deepStrictEqual(plain(g.findAll('text', '')), []);
});

test('the Overview\'s Changed URLs names what it counts, apart from Compare Crawls\' count', () => {
  const g = app();
  g.App.diff = null;
  g.App.data = { pages: [], changes: { changed: { 'https://a.example/x': ['title'], 'https://a.example/y': ['status', 'h1'] }, new: ['https://a.example/z'] } };
  const html = g.changesCard(null);
  const btn = /<button[^>]*data-ovurls="chg"[^>]*>Changed URLs <b>2<\/b>/.exec(html);
  assert.ok(btn, html);
  assert.match(btn[0], /title="URLs whose status, redirect target, title, canonical, noindex, H1 or HTML size changed \(the crawl&#39;s change rules\)\. Compare Crawls counts a change of any field it compares\."/);
});
