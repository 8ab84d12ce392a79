'use strict';
// The crawl flow's pure parts: the start row's address reading, speeds and
// folders; the crawl arguments of site access; block headlines; the quit
// question; the resume dialog's limits and changes; URL Breakdown patterns.
const { test } = require('node:test');
const assert = require('assert');
const { load } = require('./load');

function page(storage) {
  // The start row's fields as the functions read them.
  const fields = {};
  const g = load(['kit.js', 'engine.js', 'app.js', 'access.js', 'resumeopts.js', 'grow.js', 'acct.js'], {
    storage, globals: { document: undefined },
  });
  g.$ = (id) => fields[id] || null;
  return { g, fields };
}
function field(value) { return { value, hidden: false }; }
const plain = (v) => JSON.parse(JSON.stringify(v));

test('the start row takes scheme and www out of a typed address; the start URL puts them back', () => {
  const cases = [
    // typed, www choice before, scheme, www choice after, field after, start URL
    ['https://www.example.com/blog/', 'www.', 'https://', 'www.', 'example.com/blog/', 'https://www.example.com/blog/'],
    ['http://example.com', 'www.', 'http://', '', 'example.com', 'http://example.com/'],
    ['example.com/', 'www.', 'https://', 'www.', 'example.com', 'https://www.example.com/'],
    ['www.shop.example.org/x', '', 'https://', 'www.', 'shop.example.org/x', 'https://www.shop.example.org/x'],
    ['https://blog.example.com/', 'other', 'https://', 'other', 'blog.example.com', 'https://news.blog.example.com/'],
  ];
  for (const [typed, sub, scheme, subAfter, fieldAfter, url] of cases) {
    const { g, fields } = page();
    Object.assign(fields, { url: field(typed), 'u-scheme': field('https://'), 'u-sub': field(sub), 'u-subname': field('news.') });
    assert.strictEqual(g.startUrl(), url, typed);
    assert.deepStrictEqual([fields['u-scheme'].value, fields['u-sub'].value, fields.url.value], [scheme, subAfter, fieldAfter], typed);
  }
});

test('folders, speeds and start addresses as a start reads them', () => {
  const { g } = page();
  assert.deepStrictEqual(plain(g.startFolders('blog, shop/x.html products')), ['/blog/', '/shop/x.html', '/products/']);
  assert.deepStrictEqual(plain(g.startFolders(' /a/  b/,,c.pdf ')), ['/a/', '/b/', '/c.pdf']);
  const speeds = [[10, false, 3], [10, true, 10], [0, false, 3], ['', false, 3], [0.05, false, 0.1], [80, true, 50], [1.5, false, 1.5]];
  for (const [v, own, want] of speeds) assert.strictEqual(g.startSpeed(v, own), want, `${v} ${own}`);
  const urls = [['https://www.example.com/', true], ['http://localhost:8080/', true], ['http://127.0.0.1:40947/', true], ['http://[::1]/', true],
    ['https://example/', false], ['https://example.c/', false], ['ftp://example.com/', false], ['https://example.com', false], ['https:///', false]];
  for (const [u, ok] of urls) assert.strictEqual(g.startUrlOk(u), ok, u);
});

test('the start sends the interface\'s crawl arguments', () => {
  const { g, fields } = page({ 'vekra-agent': 'googlebot', 'vekra-chrome': 'on' });
  Object.assign(fields, { url: field('example.com/blog/'), 'u-scheme': field('https://'), 'u-sub': field('www.'), 'u-subname': field(''),
    rps: field('10'), max: field(''), sections: field('blog shop'), scope: field('5') });
  g.App.scopeKind = 'sections';
  const o = g.launchOptions({});
  assert.deepStrictEqual(plain(g.engine.crawlArgs(o)), ['https://www.example.com/blog/', '--rps', '3', '--max', '0', '--sections', '/blog/,/shop/', '--lighthouse',
    '--agent', 'googlebot', '--chrome']);
});

test('site access: stored choices, the custom agent and the crawl arguments', () => {
  const cases = [
    [{}, { agent: 'vekrabot', ua: '', chrome: false }],
    [{ 'vekra-agent': '#' }, { agent: 'vekrabot', ua: '', chrome: false }],
    [{ 'vekra-agent': 'nosuchbot', 'vekra-chrome': 'on' }, { agent: 'vekrabot', ua: '', chrome: true }],
    [{ 'vekra-agent': 'custom', 'vekra-agent-custom': '  ' }, { agent: 'vekrabot', ua: '', chrome: false }],
    [{ 'vekra-agent': 'custom', 'vekra-agent-custom': 'MyBot/1.0' }, { agent: 'custom', ua: 'MyBot/1.0', chrome: false }],
    [{ 'vekra-agent': 'gptbot', 'vekra-agent-custom': 'ignored' }, { agent: 'gptbot', ua: '', chrome: false }],
  ];
  for (const [storage, want] of cases) assert.deepStrictEqual(plain(page(storage).g.VekraAccess.crawlArgs()), want, JSON.stringify(storage));
});

test('block headlines by code, with and without vendor and status', () => {
  const A = page().g.VekraAccess;
  const cases = [
    [{ code: 'interactive', vendor: 'Cloudflare', status: 403 }, 'Cloudflare shows a CAPTCHA (403)'],
    [{ code: 'blocked', vendor: 'Akamai', status: 403 }, 'Blocked by Akamai bot protection (403)'],
    [{ code: 'blocked' }, 'Blocked by bot protection'],
    [{ code: 'challenge', status: 503 }, 'The site shows a browser check (503)'],
    [{ code: 'rate_limited', status: 429 }, 'Rate limited (429): the server requested fewer requests'],
    [{ code: 'geo', status: 451 }, 'Blocked in this country or region (451)'],
    [{ code: 'refused', status: 401 }, 'The site blocked the crawl (401)'],
    [{ code: 'something-new' }, 'The site blocked the crawl'],
    [{ code: 'robots' }, 'robots.txt disallows this user agent'],
    [{ code: 'not_verified' }, 'Not verified: challenge not solved before the timeout'],
    [{ code: 'blocked', head: 'Sent by the engine' }, 'Sent by the engine'],
  ];
  for (const [d, want] of cases) assert.strictEqual(A.head(d), want, JSON.stringify(d));
  assert.deepStrictEqual(plain(A.steps({ next: ['chrome', 'nosuch', 'slower'] })).map((s) => [s.key, s.button]), [['chrome', 'Re-Crawl With Chrome'], ['slower', '']]);
  const log = ['@BLOCK\t{"code":"robots"}', '@HUMAN\t{"host":"a.com","wait":120}', '@URL\t200', '@HUMAN-END\tsolved'];
  assert.strictEqual(A.humanOf(log), null, 'an end closes the verification');
  assert.deepStrictEqual(plain(A.humanOf(log.slice(0, 3))), { host: 'a.com', wait: 120 });
  assert.strictEqual(A.newest(['@BLOCK\t{bad'], '@BLOCK'), null);
});

test('the quit question by what runs in and outside this window', () => {
  const { g } = page();
  g.App.lives = [g.newLive({ url: 'https://www.a.com/' })];
  const cases = [
    [{ jobs: 1, background: [] }, 'Save and quit', ''],
    [{ jobs: 0, background: [{ host: 'www.b.com', kind: 'crawl', scheduled: true }] }, 'Stop it and quit', 'Quit, keep it running'],
    [{ jobs: 1, background: [{ host: 'b.com', kind: 'recheck' }] }, 'Stop all and quit', 'Quit, keep it running'],
    [{ jobs: 0, background: [{ host: 'b.com', kind: 'crawl' }, { host: 'c.com', kind: 'logs' }] }, 'Stop all and quit', 'Quit, keep them running'],
  ];
  for (const [p, main, keep] of cases) {
    const q = g.quitAsk(p);
    assert.deepStrictEqual([q.main, q.keep], [main, keep], JSON.stringify(p));
  }
  const one = g.quitAsk({ jobs: 0, background: [{ host: 'www.b.com', kind: 'crawl', scheduled: true }] });
  assert.match(one.paras[0], /^A scheduled crawl of b\.com is running in the background\./);
  assert.match(g.quitAsk({ jobs: 1, background: [] }).paras[0], /^The crawl of a\.com is running\./);
});

test('the resume dialog\'s limit offers and the changes it sends', () => {
  const R = page().g.VekraResumeOpts;
  assert.deepStrictEqual(plain(R.offers({ urls: 500, left: 2340, opts: { max: 500 } })), { all: 3000, twice: null, start: 3000, limit: 500 });
  assert.deepStrictEqual(plain(R.offers({ urls: 2000, left: 100, opts: { max: 2000 } })), { all: 3000, twice: 4000, start: 3000, limit: 2000 });
  const c = { urls: 500, left: 10, rps: 2, agent: 'vekrabot', fetch: 'http', opts: { max: 0, max_depth: 0, include: [], exclude: [], skip: [], drop_params: false, follow_nofollow: false } };
  const same = { rps: 2, agent: 'vekrabot', chrome: false, max: '', depth: '', include: '', exclude: '', skip: [], drop_params: false, follow_nofollow: false };
  const cases = [
    [{}, {}],
    [{ skip: ['pdf'] }, { skip: ['pdf'] }],
    [{ include: ' /blog/ \n\n/news/' }, { include: ['/blog/', '/news/'] }],
    [{ max: '-5', depth: '3' }, { max_depth: 3 }],
    [{ chrome: true, drop_params: true }, { drop_params: true, fetch: 'chrome' }],
  ];
  for (const [v, want] of cases) assert.deepStrictEqual(plain(R.collect(c, { ...same, ...v }).changes), want, JSON.stringify(v));
  const errors = [
    [{ exclude: '/ok/\n(unclosed' }, {}, 'Exclude: this pattern is not a valid regular expression: (unclosed'],
    [{ rps: 0.1 }, {}, 'Speed: between 0.25 and 3 URL/s.'],
    [{ max: 400 }, { limit: true }, 'URL Limit: above the 500 URLs already fetched, or empty for no limit, so the crawl can go on.'],
  ];
  for (const [v, o, want] of errors) assert.strictEqual(R.collect(c, { ...same, ...v }, o).error, want);
  assert.strictEqual(R.collect(c, { ...same, max: 0 }, { limit: true }).error, undefined, 'no limit is allowed');
  assert.deepStrictEqual(plain(R.figures({ rps: 2, access: { code: 'rate_limited', status: 429 } }, {})), { limited: true, speed: 0.5, highest: 3, chrome: true });
  assert.deepStrictEqual(plain(R.figures({ rps: 8, fetch: 'http' }, {})), { limited: false, speed: 8, highest: 8, chrome: false });
});

test('URL Breakdown: the pattern that leaves a bucket out', () => {
  const A = page().g.VekraAcct;
  const nine = [];
  for (let i = 1; i <= 9; i++) nine.push(['p' + i, 10, 'https://a.com/?p' + i + '=1']);
  const cases = [
    [{ b: 'params', subs: [['utm_source&utm_medium', 30, ''], ['sort', 5, '']], more: 0 }, '(?i)[?&;](?:utm_source|utm_medium|sort)=', true],
    [{ b: 'params', subs: nine, more: 0 }, '(?i)[?&;](?:p1|p2|p3|p4|p5|p6|p7|p8)=', false],
    [{ b: 'broken', subs: [['space', 3, ''], ['slash', 2, '']] }, '(?:%20|\\s)+(?:/|$|\\?)|^https?://[^/]+/[^?#]*//', true],
    [{ b: 'trap', subs: [['calendar', 40, '']] }, '(?i)[?&](?:date|day|month|year|week|cal|calendar|start_?date|end_?date)=', true],
    [{ b: 'images', subs: [['/media/*.jpg', 300, '']], more: 0 }, '^https?://[^/]+\\/media\\/.*\\.jpg(?:\\?|$)', true],
    [{ b: 'other', subs: [['.tmp', 4, ''], ['No extension', 2, ''], ['jbg', 1, '']], more: 0 }, '\\.(?:tmp|jbg)(?:\\?|$)', false],
    [{ b: 'pages', subs: [] }, '', false],
  ];
  for (const [row, pattern, whole] of cases) assert.deepStrictEqual(plain(A.pattern(row)), { pattern, whole }, row.b);
  const ch = A.choice({}, { b: 'docs', n: 12, got: 2, q: 10, subs: [['.pdf', 12, 'https://a.com/x.pdf']] });
  assert.deepStrictEqual([ch.key, ch.kind, ch.patternQueued, ch.example], ['acct:docs', 'pdf', 10, 'https://a.com/x.pdf']);
  const news = A.news({ rows: [{ b: 'pages', n: 10 }] }, { rows: [{ b: 'pages', n: 20, new: 10 }, { b: 'media', n: 25, new: 25, src: [['/v/*', 25]] }] }, 1);
  assert.deepStrictEqual(plain(news).map((x) => x.text + ' ' + (x.more || '')), ['New: Video and Audio · 25 URLs · Found on /v/*']);
});

test('stages: after the crawl phase a running stage reads done; a depth crawl crawls resources with its pages', () => {
  const G = page().g.VekraGrow;
  const r = { phase: 'Checks', stages: {}, kq: { pd: 10, pq: 0, rd: 3, rq: 0 } };
  G.read(r, '@STAGE\tlinks\trunning\tdepth');
  G.read(r, '@STAGE\tsitemaps\trunning\t\t1');
  G.read(r, '@STAGE\tsitemaps\tdone');
  assert.deepStrictEqual(plain(r.stages.sitemaps), { state: 'done', detail: '', files: '1', how: '' }, 'empty fields keep earlier values');
  const st = G.stages(r);
  assert.deepStrictEqual(plain(st.slice(0, 3).map((s) => [s.state, s.name])), [['done', 'Website and Resources Crawled'], ['done', 'XML Sitemap Crawled'], ['done', 'Resources Crawled']]);
  r.phase = 'Crawling';
  assert.deepStrictEqual([G.stages(r)[0].name, G.stages(r)[2].line], ['Crawling the Website and Its Resources', '3 fetched with the pages']);
  const d = {};
  G.read(d, '@DISK\t100\t200\t8000000000\t');
  assert.deepStrictEqual([d.disk.stop, G.diskWarns(d.disk)], [3000000000, true], '8 GB free warns whatever the estimate');
  const s = { rows: [] };
  const fx = G.read(s, '@CTL\tsample\timages:0\t0\t3000');
  assert.deepStrictEqual([fx.toast.text, s.sampled], ['Crawling every image: 3,000 queued again.', '']);
  assert.deepStrictEqual(G.read(s, '@CTL\texclude\t(x\terror\t0').toast.text, 'That pattern is not a valid regular expression.');
  G.read(s, '@OPTS\t{"sample_images":5,"skip":["css"]}');
  G.read(s, '@CTL\tskip\tjs\t40\t0');
  assert.deepStrictEqual([s.sampled, plain(s.skipped)], [5, ['css', 'js']]);
  assert.strictEqual(G.read(s, '@GROW\t{bad').taken, true, 'a bad @GROW is taken and ignored');
});
