'use strict';
// The crawl-data grid of the core on its own (no navigation, no grid controls):
// its fixed filter bar, its tags and the remedies of the Flags view.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
function config() {
  return {
    answers: {
      sites: h.fixture('audit-sites'),
      crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data') } },
      page_data: { $by: 'url', values: h.fixture('page-data') },
    },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true },
      'cloudflare status': { set: false } },
  };
}
async function core() {
  const t = await B.page({ config: config(), drop: ['shell.js', 'cols.js'] });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => loadCrawl(r), RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  return t;
}
const rows = (t) => t.page.$$eval('#grid table[data-kind="url"] tbody tr.r', (trs) => trs.length);

test('the fixed filter bar: the Filter menu and the search box narrow the URL tab; the Indexable tag is green', async () => {
  const t = await core();
  await t.page.evaluate(() => { App.view = 'technical'; App.tab = 'internal'; drawAll(); });
  assert.strictEqual(await t.page.isHidden('#filterbar'), false);
  assert.strictEqual(await t.page.textContent('#count'), '30 URLs');
  await t.page.evaluate(() => { App.sel = { kind: 'url', key: 'x', row: { url: 'x' } }; });
  await t.page.selectOption('#filter', 'html200');
  assert.deepStrictEqual(await t.page.evaluate(() => [App.filter, App.sel]), ['html200', null], 'the filter is set and the selection cleared');
  assert.strictEqual(await t.page.textContent('#count'), '21 HTML pages');
  assert.strictEqual(await rows(t), 21);
  await t.page.fill('#q', 'blog');
  assert.strictEqual(await t.page.evaluate(() => App.q), 'blog');
  const urls = await t.page.$$eval('#grid table[data-kind="url"] tbody tr.r td:first-child', (tds) => tds.map((d) => d.textContent));
  assert.ok(urls.length > 0 && urls.length < 21 && urls.every((u) => /blog/.test(u)), urls.join(' '));
  assert.strictEqual(await t.page.textContent('#count'), urls.length + ' / 30 URLs', 'All URLs counts URLs');
  const tones = await t.page.evaluate(() => {
    const tag = [...document.querySelectorAll('#grid .ktag')].find((x) => x.textContent === 'Indexable');
    document.body.insertAdjacentHTML('beforeend', K.tag('Complete', 'live'));
    return [getComputedStyle(tag).backgroundColor, getComputedStyle(document.body.lastElementChild).backgroundColor];
  });
  assert.strictEqual(tones[0], tones[1], 'Indexable wears the good tone');
  await t.clean();
});

test('the Flags view: a check that needs rendering re-crawls with it, one that needs a service opens Connections', async () => {
  const t = await core();
  await t.page.evaluate(() => {
    window.__opened = [];
    VekraWizard.open = (o) => window.__opened.push(['wizard', o]);
    VekraConnections.open = () => window.__opened.push(['connections']);
    App.view = 'technical'; App.tab = 'hints'; drawAll();
  });
  await t.page.click('#grid [data-hint="HT-033"]');
  assert.strictEqual(await t.page.textContent('#grid [data-need="render"]'), 'Re-Crawl With JavaScript Rendering…');
  await t.page.click('#grid [data-need="render"]');
  await t.page.click('#grid [data-hint="OR-001"]');
  assert.match(await t.page.innerText('#grid .hopen'), /Connect…\s+This check runs on the next crawl\./);
  await t.page.click('#grid [data-need="connect"]');
  assert.deepStrictEqual(await t.page.evaluate(() => window.__opened), [['wizard', { host: 'example.com', render: 'all' }], ['connections']]);
  await t.clean();
});

test('a check open in the Checks tab counts the URLs it flagged, not its findings', async () => {
  const t = await core();
  // IN-001B flagged two URLs with four findings, three of them on /about.
  await t.page.evaluate(() => { App.view = 'technical'; App.tab = 'issues'; App.issue = 'IN-001B'; drawAll(); });
  assert.strictEqual(await t.page.textContent('#grid .gcheck'), 'All Flags Internal URL Returns 4xx, 5xx or No Response: 2 of 24 URLs checked');
  assert.strictEqual(await rows(t), 4, 'one row per finding, each with its evidence');
  await t.page.click('#grid [data-allflags]');
  assert.strictEqual(await t.page.evaluate(() => App.issue), null);
  await t.clean();
});

test('the Flags view\'s Group menu offers every family of its checks, one that only passed too', async () => {
  const t = await core();
  await t.page.evaluate(() => { App.view = 'technical'; App.tab = 'hints'; drawAll(); });
  const fams = await t.page.$$eval('#grid [data-hfam] option', (os) => os.map((o) => o.textContent));
  assert.ok(fams.includes('Structured Data (0)'), fams.join(', '));
  assert.ok(fams.includes('On Page (4)'), fams.join(', '));
  await t.page.selectOption('#grid [data-hshow]', 'none');
  await t.page.selectOption('#grid [data-hfam]', 'Structured Data');
  assert.deepStrictEqual(await t.page.$$eval('#grid .hrow', (rs) => rs.map((r) => r.getAttribute('data-hint'))), ['RI-001']);
  await t.clean();
});
