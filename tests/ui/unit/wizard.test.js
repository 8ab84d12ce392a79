'use strict';
// The New Crawl wizard's pure parts: reading a start URL, what each choice
// becomes in the crawl job's arguments (through the crawl start, as a real
// start goes), the refusals of a step, the test tag, pasted lists, and the
// saved header lines the authentication box sends.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

const plain = (v) => JSON.parse(JSON.stringify(v));
// Rendering, Lighthouse and external links off in the settings, so each row shows only its own arguments.
const LEAN = { 'vekra-render': 'off', 'vekra-lighthouse': 'off', 'vekra-external': 'off' };
function page(storage) {
  return load(['kit.js', 'engine.js', ...CORE, 'access.js', 'rendering.js', 'needs.js', 'needs-map.js', 'wizard.js', 'home.js'], { storage: { ...LEAN, ...(storage || {}) }, globals: { document: undefined } });
}

test('start URL: what is valid, its host, and whether it is crawled as typed', () => {
  const { VekraWizard: W } = page();
  const cases = [
    // typed, url, host, port, folder, local, exact
    ['shop.example', 'https://shop.example/', 'shop.example', '', '/', false, false],
    ['localhost:8080', 'http://localhost:8080/', 'localhost', '8080', '/', true, true],
    ['[::1]', 'http://[::1]/', '[::1]', '', '/', true, true],
    ['http://x.example/blog/', 'http://x.example/blog/', 'x.example', '', '/blog/', false, true],
    ['  WWW.Shop.Example  ', 'https://www.shop.example/', 'www.shop.example', '', '/', false, false],
    ['a.b', null], ['ftp://x.example', null], ['shop example.com', null], ['', null], ['example', null],
  ];
  for (const [typed, url, host, port, folder, local, exact] of cases) {
    const p = W.parseStart(typed);
    if (url === null) { assert.strictEqual(p, null, typed); continue; }
    assert.deepStrictEqual([p.url, p.host, p.port, p.folder, p.local, p.exact], [url, host, port, folder, local, exact], typed);
  }
});

test('each wizard choice reaches the crawl job as the arguments of its row', () => {
  const site = { kind: 'site', host: 'shop.example', start: 'shop.example', info: { for: 'shop.example', pick: 'https://shop.example/' } };
  const base = ['https://shop.example/', '--rps', '3', '--max', '0'];
  const cases = [
    ['speed 0 counts as 3', { speed: 0 }, base.concat(['--from-sitemaps'])],
    ['speed 3.25 without the confirmation stays at 3', { speed: 3.25 }, base.concat(['--from-sitemaps'])],
    ['speed 3.25 confirmed', { speed: 3.25, ownSite: true }, ['https://shop.example/', '--rps', '3.25', '--max', '0', '--from-sitemaps', '--own-site']],
    ['speed 12 confirmed', { speed: 12, ownSite: true }, ['https://shop.example/', '--rps', '12', '--max', '0', '--from-sitemaps', '--own-site']],
    ['speed 12 without the confirmation stays at 3', { speed: 12 }, base.concat(['--from-sitemaps'])],
    ['a sample of 7 per page group', { scope: 'sample', sample: 7 }, base.concat(['--sample', '7', '--from-sitemaps'])],
    ['folders, one a file', { scope: 'sections', sections: 'blog, shop.html' }, base.concat(['--sections', '/blog/,/shop.html', '--from-sitemaps'])],
    ['Full Audit with rendering off', { level: 'full', reader: 'html' }, base.concat(['--render', 'all', '--external', '--lighthouse', '--from-sitemaps'])],
    ['a custom agent with empty text', { agent: 'custom', ua: '   ' }, base.concat(['--agent', 'custom', '--from-sitemaps'])],
    ['a custom agent with its text, trimmed', { agent: 'custom', ua: ' Mozilla/5.0 (x) ' }, base.concat(['--agent', 'custom', '--ua', 'Mozilla/5.0 (x)', '--from-sitemaps'])],
    ['Fetch With Chrome renders all', { chrome: true, sitemaps: false }, base.concat(['--render', 'all', '--chrome'])],
    ['rendering per page group, the old 100 as g5', { reader: 'render', renderHow: '100' }, base.concat(['--render', 'g5', '--from-sitemaps'])],
    ['the crawl settings group', { c: { include: ' /blog/ \n\n', exclude: '/tag/', depth: 4, skip: ['images', 'pdf'], order: 'depth', nopos: ['footer'], params: 'drop', nofollow: true,
      rewrite: 'no rule here\n^https?://old\\.example/ => https://shop.example/', lower: true, maxLen: 200, maxQuery: 2, maxFolder: 50, robots: 'ignore',
      sitemapsAdd: 'https://shop.example/extra.xml\nnot a url' }, max: 900 },
      ['https://shop.example/', '--rps', '3', '--max', '900', '--from-sitemaps', '--include', '/blog/', '--exclude', '/tag/', '--max-depth', '4', '--skip', 'images,pdf',
        '--order', 'depth', '--skip-link-positions', 'footer', '--sitemap', 'https://shop.example/extra.xml', '--drop-params', '--follow-nofollow',
        '--rewrite', '^https?://old\\.example/ => https://shop.example/', '--lowercase', '--max-url-length', '200', '--max-query', '2', '--max-per-folder', '50', '--ignore-robots']],
    ['an exact start URL in a folder keeps the crawl in it', { start: 'https://x.example/blog/', host: 'x.example', info: null },
      ['https://x.example/blog/', '--rps', '3', '--max', '0', '--from-sitemaps', '--include', '^https?://[^/]+\\/blog\\/']],
    ['Crawl Outside Start Folder drops that pattern', { start: 'https://x.example/blog/', host: 'x.example', info: null, c: { outside: true } },
      ['https://x.example/blog/', '--rps', '3', '--max', '0', '--from-sitemaps']],
    ['a URL list with its header', { kind: 'list', list: '/tmp/urls.csv', listTitle: true, scope: 'sample', sample: 9 },
      ['https://shop.example/', '--rps', '3', '--max', '0', '--only-list', '/tmp/urls.csv', '--list-title']],
    ['seeds, the categories off and a server log', { seeds: '/tmp/seeds.txt', seedsTitle: false, off: ['Images'], log: '/tmp/access.log', sitemaps: false },
      base.concat(['--seeds', '/tmp/seeds.txt', '--log', '/tmp/access.log', '--skip-groups', 'Images'])],
  ];
  for (const [name, fields, want] of cases) {
    const g = page();
    const { opts } = g.VekraWizard.optionsFor({ ...site, ...fields });
    g.VekraWizard.opts = opts;
    const o = g.launchOptions({});
    assert.strictEqual(g.VekraWizard.opts, null, `${name}: the crawl start takes the options`);
    assert.deepStrictEqual(plain(g.engine.crawlArgs(o)), want, name);
  }
});

test('the speed and the folders refuse what the crawl would not take, with the reason on the button', () => {
  const { VekraWizard: W } = page();
  const site = { kind: 'site', host: 'shop.example', start: 'shop.example' };
  const cases = [
    ['fetch', { speed: 3 }, ''],
    ['fetch', { speed: 3.25 }, 'Confirm the site is yours to crawl above 3 URL/s, or lower the speed'],
    ['fetch', { speed: 3.25, ownSite: true }, ''],
    ['fetch', { speed: 50, ownSite: true }, ''],
    ['fetch', { speed: 50.25, ownSite: true }, 'The highest speed is 50 URL/s'],
    ['scope', { scope: 'sections', sections: ' , ' }, 'List at least one folder, for example /blog/'],
    ['scope', { seeds: '/tmp/s.txt' }, 'Choose whether the seed list has a header'],
    ['site', { start: 'not a site' }, 'Type a Start URL to continue'],
    ['site', {}, 'Reading shop.example: Continue is available after its first response'],
    ['site', { info: { for: 'shop.example', loading: true, pick: 'https://shop.example/' } }, ''],
    ['site', { recalledFrom: true }, ''],
    ['list', { kind: 'list', paste: 'no urls here' }, 'Choose a file of URLs, or paste URLs'],
    ['list', { kind: 'list', list: '/tmp/u.txt' }, 'Choose whether the first line is a header'],
    ['list', { kind: 'list', paste: 'https://a.example/x', host: 'a' }, 'Type the property, for example example.com'],
  ];
  for (const [step, fields, why] of cases) assert.strictEqual(W.checkFor({ ...site, ...fields }, step).reason, why, `${step} ${JSON.stringify(fields)}`);
  const bad = W.checkFor({ ...site, c: { include: '/ok/\n(unclosed' } }, 'scope').check;
  assert.deepStrictEqual(plain(bad), { msg: 'Invalid regex: (unclosed', field: 'wz-include', all: true });
  const other = W.checkFor({ ...site, c: { sitemapsAdd: 'https://www.shop.example/a.xml\nhttps://live.example/s.xml' } }, 'scope').check;
  assert.match(other.msg, /^This XML Sitemap lists the pages of live\.example, another site/);
  const moved = W.checkFor({ ...site, c: { sitemapsAdd: 'https://live.example/s.xml', rewrite: '^https?://live\\.example/ => https://shop.example/' } }, 'scope').check;
  assert.strictEqual(moved, null, 'a rewrite rule that moves the host onto the site lets the sitemap through');
});

test('the test tag of a URL against the Include and Exclude patterns', () => {
  const { VekraWizard: W } = page();
  const cases = [
    ['', '/blog/', '', null],
    ['https://x.example/blog/a', '/blog/', '/blog/a', { text: 'Excluded by /blog/a', tone: 'warn' }],
    ['https://x.example/shop/', '/blog/\n/news/', '', { text: 'Matches no Include pattern', tone: 'warn' }],
    ['https://x.example/news/1', '/blog/\n/news/', '', { text: 'Crawled', tone: 'ok' }],
    ['https://x.example/a', '', '(broken\n/tag/', { text: 'Crawled', tone: 'ok' }],
    ['https://x.example/a', '(broken', '', { text: 'Matches no Include pattern', tone: 'warn' }],
  ];
  for (const [url, inc, exc, want] of cases) assert.deepStrictEqual(plain(W.testUrl(url, inc, exc)), want, `${url} ${inc} ${exc}`);
});

test('pasted URLs: distinct, duplicates, hosts most first, and those outside the property', () => {
  const { VekraWizard: W } = page();
  const text = 'https://b.example/1\nsee https://www.a.example/x and more\nhttps://a.example/y\nhttps://a.example/y\n\nnothing\nhttp://a.example/z';
  const s = W.pasteStats(text, '');
  assert.deepStrictEqual(plain([s.urls, s.dup, s.hosts]), [4, 1, [['a.example', 3], ['b.example', 1]]]);
  assert.strictEqual(s.line, '4 URLs on 2 hosts, 1 duplicate.');
  const t = W.pasteStats(text, 'a.example');
  assert.strictEqual(t.line, '4 URLs on 2 hosts, 1 duplicate. 1 URL outside a.example left out.');
  assert.strictEqual(t.onSite, 3);
  // One of each is one of each.
  assert.strictEqual(W.pasteStats('https://a.example/1\nhttps://a.example/1\nhttps://a.example/2\nhttps://b.example/3', 'b.example').line,
    '3 URLs on 2 hosts, 1 duplicate. 2 URLs outside b.example left out.');
  assert.strictEqual(W.pasteStats('https://a.example/1', '').line, '1 URL on 1 host.');
});

test('saved header lines: a typed line replaces the saved header of its name, a removed name goes, the others stay', () => {
  const { VekraWizard: W } = page();
  const saved = 'X-Preview-Token: old-secret\nSignature: sig-value\nX-Other: keep';
  const cases = [
    ['nothing typed', [], '', saved],
    ['one replaced, any case', [], 'x-preview-token: new', 'Signature: sig-value\nX-Other: keep\nx-preview-token: new'],
    ['one removed', ['signature'], '', 'X-Preview-Token: old-secret\nX-Other: keep'],
    ['removed and a new one', ['x-other'], 'X-New: 1', 'X-Preview-Token: old-secret\nSignature: sig-value\nX-New: 1'],
    ['nothing saved', [], 'A: 1\n\n  B: 2  ', 'A: 1\nB: 2'],
  ];
  for (const [name, drop, typed, want] of cases) assert.strictEqual(W.mergeHeaders(name === 'nothing saved' ? '' : saved, drop, typed), want, name);
});

test('a rule moves a host when its replacement lands on the start host, with or without www', () => {
  const { VekraWizard: W } = page();
  const cases = [
    ['^https?://live\\.example/ => https://shop.example/', 'live.example', 'www.shop.example', true],
    ['^https?://live\\.example/ => https://other.example/', 'live.example', 'shop.example', false],
    ['([ => https://shop.example/', 'live.example', 'shop.example', false],
    ['no arrow', 'live.example', 'shop.example', false],
  ];
  for (const [rule, host, start, want] of cases) assert.strictEqual(W.ruleMoves(rule, host, start), want, rule);
});

test('the check counter: what a need takes, categories turned off, and the need of a full crawl under a URL limit', () => {
  const g = page({ 'vekra-render': 'g5', 'vekra-lighthouse': 'on', 'vekra-external': 'on' });
  const W = g.VekraWizard;
  const N = g.VEKRA_NEEDS;
  const ids = Object.keys(N);
  const count = (pred) => ids.filter((id) => pred(N[id])).length;
  const site = { kind: 'site', host: 'shop.example', start: 'shop.example', conn: {}, info: { for: 'shop.example', pick: 'https://shop.example/', sitemap_urls: 10 } };
  const a = W.countsFor(site);
  assert.strictEqual(a.total, ids.length);
  assert.strictEqual(a.run + a.off + Object.values(a.wait).reduce((n, l) => n + l.length, 0), a.total, 'every check is counted once');
  assert.strictEqual(a.run, count((v) => ['crawl', 'render', 'lighthouse', 'external', 'probes', 'offhost', 'full', 'stopped', 'sitemaps'].includes(v[1])),
    'rendering (g5 by default), Lighthouse, external links, a full site and its sitemaps are met');
  const b = W.countsFor({ ...site, off: ['Images'], max: 500, reader: 'html', external: false });
  assert.strictEqual(b.off, count((v) => v[2] === 'Images'));
  assert.deepStrictEqual(plain(b.hints.full), ['Runs only when the crawl stays under its URL limit.', '', '']);
  assert.deepStrictEqual(plain(b.hints.render), ['', 'Enable', 'needon:render']);
  assert.ok(!b.wait.stopped, 'the need of a complete crawl counts with the full crawl');
  const list = W.countsFor({ ...site, kind: 'list' });
  assert.deepStrictEqual(plain(list.hints.sitemaps), ['A URL list does not read XML Sitemaps.', '', '']);
});
