'use strict';
// The main screens by keyboard: the Crawl menu keeps the arrows and Tab to
// itself while it is open; a Review reached from Re-Crawl focuses its Start
// button, so Return starts the crawl.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
const FX = h.fixture('newcrawl');
function config() {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data') } }, chrome: { installed: true },
      siteinfo: { $by: 'target', values: FX.siteinfo }, variants: { $by: 'target', values: FX.variants }, subdomains: { error: 'subdomains is not in this build yet' } },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'cloudflare status': { set: false }, 'companion send': { ok: true },
      'slots get': FX.slots.free, 'crawlsettings get': FX.crawlsettings, 'schedule get': { schedules: [], agent: { installed: true } } },
    jobs: { crawl: { answerAfter: 10, events: [{ at: 20, line: 'STEP 1/3 crawling' }, { at: 600000, end: { ok: true, result: {} } }] } },
  };
}
async function opened(section, storage) {
  const t = await B.page({ config: config(), storage });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate(([r, s]) => { loadCrawl(r); VekraShell.go(s); }, [RUN, section]);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  return t;
}
const focused = (t) => t.page.evaluate(() => { const a = document.activeElement; return a ? (a.id || (a.closest('#kmenu') ? 'menu:' + a.querySelector('span').textContent : a.tagName)) : ''; });

test('the Crawl menu by keyboard: Return opens it on its first item, the arrows move in it and not the grid behind, Tab closes it and goes on from the Crawl button', async () => {
  const t = await opened('urls');
  await t.page.waitForSelector('#grid table[data-grid] tr.r');
  await t.page.click('#grid table[data-grid] tr.r >> nth=0');
  await t.page.waitForFunction(() => App.sel && App.sel.kind === 'url');
  await t.page.keyboard.press('Escape');
  await t.page.waitForFunction(() => !App.sel);
  await t.page.focus('#b-recrawl');
  await t.page.keyboard.press('Enter');
  await t.page.waitForSelector('#kmenu');
  const items = await t.page.$$eval('#kmenu .km-i:not([disabled]) > span', (s) => s.map((x) => x.textContent));
  assert.strictEqual(await focused(t), 'menu:' + items[0], 'the first item has the focus');
  await t.page.keyboard.press('ArrowDown');
  await t.page.keyboard.press('ArrowDown');
  assert.strictEqual(await focused(t), 'menu:' + items[2]);
  await t.page.keyboard.press('ArrowUp');
  assert.strictEqual(await focused(t), 'menu:' + items[1]);
  await t.page.keyboard.press('End');
  assert.strictEqual(await focused(t), 'menu:' + items[items.length - 1]);
  await t.page.keyboard.press('ArrowDown');
  assert.strictEqual(await focused(t), 'menu:' + items[0], 'the arrows go round');
  assert.strictEqual(await t.page.evaluate(() => !!App.sel || !!document.querySelector('#grid tr.r.sel')), false, 'the grid behind the menu keeps its selection');
  await t.page.keyboard.press('Tab');
  assert.strictEqual(await t.page.$('#kmenu'), null, 'Tab closes the menu');
  const next = await t.page.evaluate(() => { const a = document.activeElement, b = document.getElementById('b-recrawl'); return !!a && a !== document.body && !!(b.compareDocumentPosition(a) & Node.DOCUMENT_POSITION_FOLLOWING); });
  assert.strictEqual(next, true, 'the focus goes on from the Crawl button');
  await t.page.focus('#b-recrawl');
  await t.page.keyboard.press('Enter');
  await t.page.waitForSelector('#kmenu');
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.$('#kmenu'), null);
  assert.strictEqual(await focused(t), 'b-recrawl', 'Escape gives the focus back to the Crawl button');
  await t.clean();
});

test('Re-Crawl from the Crawl menu opens a remembered setup on Review with Start Crawl focused: Return starts the crawl', async () => {
  const t = await opened('overview', { 'vekra-setup:example.com': JSON.stringify({ level: 'audit' }) });
  await t.page.focus('#b-recrawl');
  await t.page.keyboard.press('Enter');
  await t.page.waitForSelector('#kmenu');
  for (let i = 0; i < 20 && !/^menu:Re-Crawl /.test(await focused(t)); i++) await t.page.keyboard.press('ArrowDown');
  assert.match(await focused(t), /^menu:Re-Crawl example\.com…$/);
  await t.page.keyboard.press('Enter');
  await t.page.waitForFunction(() => { const s = document.querySelector('.wz-stage h2'); return s && s.textContent === 'Review'; });
  assert.strictEqual(await focused(t), 'wz-main');
  assert.strictEqual(await t.page.textContent('#wz-main'), 'Start Crawl');
  await t.page.keyboard.press('Enter');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('run_job').length === 1);
  assert.strictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job')[0].args.kind), 'crawl');
  await t.clean();
});
