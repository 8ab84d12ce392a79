'use strict';
// The subdomains of the open property in the switcher, with the fake shell:
// looked up on request, crawled ones marked, the others open the New Crawl
// wizard; a failed look-up says why until the pop-up is opened again.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
function config(subdomains) {
  const sites = h.fixture('audit-sites');
  sites.push({ host: 'blog.example.com', crawls: [{ ...sites[0].crawls[0], host: 'blog.example.com', run: 'blog.example.com-20261027-1100' }] });
  return {
    answers: { sites, crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data') } }, subdomains },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'cloudflare status': { set: false }, 'crawlsettings get': {} },
  };
}
async function opened(t, run = RUN, ready = '#swpop:not([hidden]) #sw-subs [data-subfind]') {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => loadCrawl(r), run);
  await t.page.waitForFunction((r) => App.data && App.run === r, run);
  await t.page.click('#sw');
  await t.page.waitForSelector(ready);
}

test('subdomains: the link, the look-up, the host itself left out, Crawled and Not crawled, the others counted; a subdomain opens the wizard', async () => {
  const t = await B.page({ config: config({ $by: 'host', values: { 'example.com': { sites: [{ host: 'www.example.com', status: 200 }, { host: 'blog.example.com', status: 200 }, { host: 'shop.example.com', status: 200 }],
    names: 9, others: [{ host: 'api.example.com' }, { host: 'staging.example.com' }] } }, delays: { 'example.com': 300 } }) });
  await opened(t);
  assert.strictEqual(await t.page.textContent('#sw-subs'), 'Find subdomains of example.com');
  await t.page.click('[data-subfind]');
  assert.match(await t.page.textContent('#sw-subs'), /Finding subdomains of example\.com…/);
  await t.page.waitForSelector('#sw-subs .sw-sub');
  assert.deepStrictEqual(await t.page.$$eval('#sw-subs .sw-sub', (els) => els.map((e) => e.textContent)), ['blog.example.com Crawled', 'shop.example.com Not crawled']);
  assert.match(await t.page.textContent('#sw-subs h4'), /^Subdomains of example\.com 2$/);
  assert.match(await t.page.textContent('#sw-subs'), /2 more: APIs, staging, admin or no response/);
  await t.page.evaluate(() => { window.__opened = []; const W = K.mod('VekraWizard'); if (W) W.open = (o) => window.__opened.push(o); });
  await t.page.click('[data-subhost="shop.example.com"]');
  assert.strictEqual(await t.page.getAttribute('#swpop', 'hidden'), '');
  assert.deepStrictEqual(await t.page.evaluate(() => window.__opened), [{ host: 'shop.example.com' }]);
  assert.deepStrictEqual(t.outside, []);
  await t.clean();
});

test('a failed look-up shows its last line until the pop-up is opened again; none with HTML pages says so', async () => {
  let t = await B.page({ config: config({ error: 'Traceback (most recent call last):\nvekra: the certificate logs did not answer' }) });
  await opened(t);
  await t.page.click('[data-subfind]');
  await t.page.waitForFunction(() => /failed/.test(document.getElementById('sw-subs').textContent));
  assert.strictEqual(await t.page.textContent('#sw-subs'), 'Subdomain lookup failed: vekra: the certificate logs did not answer');
  await t.page.click('#sw');
  await t.page.click('#sw');
  await t.page.waitForSelector('#swpop:not([hidden]) [data-subfind]');
  await t.clean();
  t = await B.page({ config: config({ sites: [{ host: 'example.com', status: 200 }], names: 1, others: [] }) });
  await opened(t);
  await t.page.click('[data-subfind]');
  await t.page.waitForFunction(() => /None with HTML pages\./.test(document.getElementById('sw-subs').textContent));
  await t.clean();
});

test('a property at an IP address is offered no subdomain look-up', async () => {
  for (const host of ['127.0.0.1:39623', '[::1]:8080']) {
    const run = 'ip-20261027-1100';
    const sites = [{ ...h.fixture('audit-sites')[0], host }];
    sites[0].crawls = [{ ...sites[0].crawls[0], host, run }];
    const c = config({ error: 'no look-up for an address' });
    c.answers.sites = sites;
    c.answers.crawl_data = { $by: 'run', values: { [run]: { ...h.fixture('crawl-data'), site: 'http://' + host + '/' } } };
    const t = await B.page({ config: c });
    await opened(t, run, '#swpop:not([hidden]) #tree-q');
    assert.deepStrictEqual(await t.page.evaluate(() => { const b = document.getElementById('sw-subs'); return [b.hidden, b.textContent]; }), [true, ''], host);
    await t.clean();
  }
});
