'use strict';
// The crawl flow's pure parts: the start row's address reading, speeds and
// folders; the crawl arguments of site access; block headlines; the quit
// question; the resume dialog's limits and changes; URL Breakdown patterns.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

function page(storage) {
  // The start row's fields as the functions read them.
  const fields = {};
  const g = load(['kit.js', 'engine.js', ...CORE, 'access.js', 'resumeopts.js', 'grow.js', 'acct.js'], {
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

test('Discovery advice by kind and by the first flag in its order', () => {
  const G = page().g.VekraGrow;
  const cases = [
    [{ kind: 'css' }, 'Recommended: Skip CSS, unless you need every CSS file checked.'],
    [{ kind: 'font' }, 'Recommended: Keep crawling them.'],
    [{ kind: 'page', flags: ['parameters', 'calendar'] }, 'Recommended: Exclude.'],
    [{ kind: 'page', flags: ['long', 'parameters'] }, 'Worth excluding if these are filters or sort orders.'],
    [{ kind: 'page', flags: ['deep'], depth: 12 }, 'Recommended: Keep crawling them, and fix their depth.'],
    [{ kind: 'page', flags: [] }, 'Recommended: Keep crawling them.'],
  ];
  for (const [x, want] of cases) assert.strictEqual(G.advice(x)[0], want, JSON.stringify(x));
  assert.match(G.advice({ kind: 'page', flags: ['deep'], depth: 12 })[1], /\(12 clicks from the home page\)/);
});

test('part bars split the HTML pages by where they came from; the XML Sitemap count says when it adds pages', () => {
  const G = page().g.VekraGrow;
  const r = { url: 'https://www.example.com/', kq: { pd: 700, pq: 100, rd: 10, rq: 5 }, stages: { sitemaps: { state: 'run', detail: '300', files: '2' } }, listed: 1200, listedFiles: 2, listedAsked: true };
  const html = G.barsHtml(r);
  const text = html.replace(/<[^>]+>/g, ' ').replace(/\s+/g, ' ');
  assert.match(text, /HTML Pages From Links 500 \/ 500 HTML Pages From the XML Sitemaps 200 \/ 300 Resources 10 \/ 15/);
  assert.match(text, /The XML Sitemaps list 1,200 URLs: the ones the website crawl does not find are fetched at step 2, so the HTML count climbs\./);
  const plainRec = { url: 'https://a.com/', kq: { pd: 5, pq: 1, rd: 0, rq: 0 }, stages: {}, listed: 0, listedAsked: true };
  assert.match(G.barsHtml(plainRec).replace(/<[^>]+>/g, ' '), /HTML Pages\s+5 \/ 6.*No XML Sitemap found: only links lead to the pages\./s);
  assert.strictEqual(G.barsHtml({ kq: { pd: 0, pq: 0 } }), '');
});

test('Choose What Happens: the choices by input and the one selected', () => {
  const G = page().g.VekraGrow;
  const on = (list) => list.filter((c) => c.on).map((c) => c.key)[0];
  const cases = [
    [{ key: 'page|/cal/*', kind: 'page', queued: 25, flags: ['calendar'] }, ['exclude', 'keep'], 'exclude'],
    [{ key: 'acct:params', kind: 'page', bucket: 'params', queued: 2500 }, ['keep', 'exclude'], 'exclude'],
    [{ key: 'acct:params', kind: 'page', bucket: 'params', queued: 30 }, ['keep', 'exclude'], 'keep'],
    [{ key: 'images|/*', kind: 'images', queued: 3000, pattern: '\\.png$' }, ['sample', 'keep', 'skip', 'exclude'], 'skip'],
    [{ key: 'css|/*', kind: 'css', queued: 10 }, ['keep', 'skip'], 'keep'],
    [{ key: 'page|/deep/*', kind: 'page', queued: 5, flags: ['deep'] }, ['keep', 'exclude'], 'keep'],
  ];
  for (const [x, keys, pick] of cases) {
    const list = G.choices({}, x);
    assert.deepStrictEqual(plain(list.map((c) => c.key)), keys, x.key);
    assert.strictEqual(on(list), pick, x.key);
  }
  assert.strictEqual(on(G.choices({ keptChoices: ['page|/cal/*'] }, cases[0][0])), 'keep', 'a kept choice is the default');
  // With the Breakdown's image counts the image choices are the image card's, the sample suggested; sampled, keeping is Crawl Every Image.
  const counted = { acct: { rows: [{ b: 'images', n: 5000, got: 1200, q: 3000 }] }, imgPer: 10 };
  const img = G.choices(counted, cases[3][0]);
  assert.deepStrictEqual(plain(img.map((c) => [c.key, c.label])), [['sample', 'Sample the Images'], ['keep', 'Keep Crawling the Images'], ['skip', 'Skip the Rest of the Images'], ['exclude', 'Exclude Only These']]);
  assert.strictEqual(on(img), 'sample');
  assert.deepStrictEqual([img[0].keeps[0], img[2].keeps[0], img[3].keeps[1]], ['The images of the first 10 pages of each page group.',
    'The 1,200 images already fetched keep their checks (whether each loads, its redirects, its file size).', 'Every page is still crawled and checked, and the HTML still names these files.']);
  assert.strictEqual(G.choices({ ...counted, sampled: 10 }, cases[3][0])[1].label, 'Crawl Every Image');
  assert.match(G.choices({}, cases[5][0])[0].keeps[1], /flags every page 4 or more clicks deep/);
  assert.deepStrictEqual([G.toRegex('/p/{n}'), G.toRegex('/cal/*.html'), G.toRegex('^/x(?:y)$')], ['/p/\\d+', '/cal/[^/?#]*\\.html', '^/x(?:y)$']);
});

test('the pace: over the samples once they span 2 minutes, else over the active time after a minute; the time of n requests', () => {
  const G = page().g.VekraGrow;
  const times = [[0, 2, 'None'], [100, 0, ''], [60, 1, 'about 1 minute'], [600, 1, 'about 10 minutes'], [17 * 60, 1, 'about 15 minutes'], [22 * 60, 1, 'about 20 minutes'],
    [5400, 1, 'about 2 hours'], [172800, 1, 'about 2 days']];
  for (const [n, p, want] of times) assert.strictEqual(G.timeFor(n, p), want, n + ' at ' + p);
  assert.deepStrictEqual([G.paceWords(2), G.paceWords(1.25), G.paceWords(0.04)], ['2 URL/s', '1.3 URL/s', '0 URL/s']);
  // Within the first minute there is no pace; after it, URLs kept from before a resume do not count.
  const r = { t0: 0, fetched: 120, kept: 0, paused: false, pausedMs: 0 };
  assert.strictEqual(G.pace(r, 30000), 0);
  Object.assign(r, { fetched: 200, paceHist: [] });
  assert.strictEqual(G.pace(r, 100000), 2);
  Object.assign(r, { kept: 100, paceHist: [] });
  assert.strictEqual(G.pace(r, 100000), 1);
  // Samples spanning 2 minutes give the pace; samples older than 10 minutes fall off the front.
  const s = { t0: 0, fetched: 260, kept: 0, paceHist: [[0, 0], [60000, 100]] };
  assert.strictEqual(G.pace(s, 130000), 2);
  s.fetched = 1000;
  assert.strictEqual(Math.round(G.pace(s, 800000) * 1000) / 1000, Math.round(740 / 670 * 1000) / 1000);
  assert.deepStrictEqual(plain(s.paceHist), [[130000, 260], [800000, 1000]]);
  // While paused nothing is sampled.
  const q = { t0: 0, fetched: 50, paused: true, pauseStart: 90000, pausedMs: 0, paceHist: [] };
  G.pace(q, 95000);
  assert.deepStrictEqual(plain(q.paceHist), []);
  // The skip question and the choices say the time the queued requests take at that pace.
  const live = { t0: 0, fetched: 240, kept: 0, acct: { rows: [{ b: 'files', n: 3000, got: 200, q: 2500 }] } };
  assert.match(G.skipQuestion(live, 'css', 120000), /Resume keeps this\. 2,500 URLs of this kind are queued: about 20 minutes at the current pace \(2 URL\/s\)\.$/);
  assert.match(G.skipQuestion({ acct: { rows: [{ b: 'docs', n: 1, got: 0, q: 1 }] } }, 'pdf', 1000), /Resume keeps this\. 1 URL of this kind is queued\.$/);
  assert.match(G.skipQuestion({}, 'js', 1000), /Resume keeps this\.$/);
  Object.assign(live, { paceHist: [], t0: Date.now() - 120000 });
  const keep = G.choices(live, { key: 'css|/*', kind: 'css', queued: 2500 })[0];
  assert.match(keep.loses[0], /^Nothing in the audit\. The crawl makes 2,500 more requests before it ends: about \d+ minutes at the current pace \(2 URL\/s\)\.$/);
});

test('the image card: when it shows, its title and what the sample keeps', () => {
  const G = page().g.VekraGrow;
  const rec = (images, o = {}) => ({ t0: 0, fetched: 0, phase: 'Crawling', stages: { links: { state: o.links || 'done' } }, acct: { rows: [{ b: 'images', ...images }] }, ...o.more });
  const cases = [
    ['links running, 5,000 queued', rec({ n: 6000, got: 1000, q: 5000 }, { links: 'run' }), false],
    ['links running, 20,000 queued', rec({ n: 21000, got: 1000, q: 20000 }, { links: 'run' }), true],
    ['links done, 2,000 queued', rec({ n: 2500, got: 500, q: 2000 }), true],
    ['links done, 1,999 queued', rec({ n: 2500, got: 501, q: 1999 }), false],
    ['skipped by the user', rec({ n: 100, got: 40, q: 0 }, { more: { skipped: ['images'] } }), true],
    ['2,000 not crawled, few queued', rec({ n: 3000, got: 900, q: 100 }), true],
    ['sampled', rec({ n: 300, got: 40, q: 10 }, { more: { sampled: 5 } }), true],
    ['all images kept', rec({ n: 21000, got: 1000, q: 20000 }, { more: { keptChoices: ['images:all'] } }), false],
    ['a URL list', rec({ n: 21000, got: 1000, q: 20000 }, { more: { list: true } }), false],
    ['checks running', rec({ n: 21000, got: 1000, q: 20000 }, { more: { phase: 'Checks' } }), false],
    ['nothing queued nor skipped', rec({ n: 30000, got: 30000, q: 0 }), false],
  ];
  for (const [name, r, want] of cases) assert.strictEqual(G.imgShown(r, G.imgCounts(r)), want, name);
  const text = (r) => G.imgDecide(r, 200000).replace(/<[^>]+>/g, ' ').replace(/\s+/g, ' ');
  const skipped = rec({ n: 3000, got: 900, q: 100 });
  assert.match(text(skipped), /2,000 Images Not Crawled Now: the rest of the images are skipped \(2,000 not crawled\)\..* 900 \/ 3,000 images fetched \(30%\)\. Which fits this audit\?/);
  assert.match(text(skipped), /Counting the images of each sample size…/);
  // With the engine's estimate and a pace: the chosen size's counts and time, a row per size and the last row for every image.
  const est = rec({ n: 12000, got: 60, q: 9000 }, { more: { fetched: 400, imgEst: { groups: 12, pages: 380, rows: [{ n: 1, keep: 80, left: 50 }, { n: 5, keep: 340, left: 200 }] }, imgEstAt: 200000, imgPer: 5 } });
  const t = text(est);
  assert.match(t, /9,000 Images Still to Fetch/);
  assert.match(t, /The images of the first 5 pages of each of the 12 page groups: 340 images so far, 200 still to fetch: about 2 minutes\./);
  assert.match(t, /Every image 12,000 11,940 about 2 hours/);
  assert.match(t, /Time at the current pace \(2 URL\/s\)\. Counted on the 380 pages fetched so far/);
  assert.match(t, /60 \/ 12,000 images fetched \(&lt;1%\)/);
  assert.match(t, /Sample 5 Pages per Group/);
  est.sampled = 5;
  assert.match(text(est), /Now: the images of the first 5 pages of each page group\..*Sampling 5 Pages per Group.*Crawl Every Image/);
});

test('the audit by category: check rows by state, results with flags first, checks switched off dropped, stage lines marked', () => {
  const g = load(['kit.js', 'engine.js', ...CORE, 'needs-map.js', 'library-map.js', 'grow.js'], { globals: { document: undefined } });
  const G = g.VekraGrow;
  const group = (pct, label) => ({ key: 'markup_outline', name: 'HTML Structure', n: 5, pct, label });
  const rows = (chk, gr, o = {}) => plain(G.checkRows({ chk, ...o }, 'Indexability', gr).map((x) => x[0] + ' ' + x[1]));
  const ids = ['HT-001', 'HT-002', 'HT-005', 'HT-034', 'HT-035'];
  const words = [
    [{ st: 'start' }, group(0, '0%'), 'Waiting'],
    [{ st: 'prep', prep: [2, 9] }, group(0, 'Preparing Now'), 'Preparing Now'],
    [{ st: 'pages', p: [5, 10] }, group(40, '40%'), 'Reading'],
    [{ st: 'pages', p: [5, 10] }, group(-1, 'Site-wide'), 'Site-wide'],
    [{ st: 'pages', p: [10, 10] }, group(100, '100%'), 'URLs read'],
    [{ st: 'site' }, group(100, '100%'), 'Finishing'],
    [{ st: 'done' }, group(100, '100%'), 'Done'],
  ];
  for (const [chk, gr, w] of words) assert.deepStrictEqual(rows(chk, gr), ids.map((id) => id + ' ' + w), chk.st + ' ' + gr.label);
  // Done with results: flagged checks first, most flags first, then by identifier; not run and not applicable last.
  const ck = { 'HT-001': [0, 'clean'], 'HT-002': [3, 'found'], 'HT-005': [12, 'found'], 'HT-034': [0, 'na'] };
  assert.deepStrictEqual(rows({ st: 'done', ck }, group(100, '100%')), ['HT-005 12 flags', 'HT-002 3 flags', 'HT-001 No flags', 'HT-034 Not applicable', 'HT-035 Not run']);
  // A group that runs fewer checks than the map files under it leaves out the ones switched off for the property.
  const fewer = { ...group(40, '40%'), n: 3 };
  assert.deepStrictEqual(rows({ st: 'pages' }, fewer, { chkOff: { 'HT-002': 1, 'HT-034': 1 } }), ['HT-001 Reading', 'HT-005 Reading', 'HT-035 Reading']);
  assert.deepStrictEqual(rows({ st: 'pages' }, group(40, '40%'), { chkOff: { 'HT-002': 1 } }).length, 5, 'as many as the group runs: none dropped');
  const emph = [
    ['120 of 400 fetched', '<b>120</b> of <b>400</b> fetched'],
    ['1,200 URLs fetched · 30 queued', '<b>1,200</b> URLs fetched · <span class="vs-q">30 queued</span>'],
    ['5 of 9 URLs checked · Up to 694 checks', '<b>5</b> of <b>9</b> URLs checked · <b class="vs-ck">Up to 694 checks</b>'],
    ['After the website crawl', 'After the website crawl'],
  ];
  for (const [line, want] of emph) assert.strictEqual(G.emph(line), want, line);
});

test('the live line names one queued page in the singular', () => {
  const { g } = page();
  const now = (pq) => /<b>Now<\/b> ([^<]*)/.exec(g.VekraGrow.stagesHtml({ kq: { pq }, rows: [] }))[1];
  assert.deepStrictEqual([0, 1, 2, 1200].map(now), ['Crawling the website, following its links, 0 pages queued', 'Crawling the website, following its links, 1 page queued',
    'Crawling the website, following its links, 2 pages queued', 'Crawling the website, following its links, 1,200 pages queued']);
});
