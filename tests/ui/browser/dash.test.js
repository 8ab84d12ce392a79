'use strict';
// The Dashboard with the fake shell: the Summary preset, Make Your Own with
// three blocks clicked, dragged and resized that survives a reload, the limit
// of ten own pages, Duplicate, and a Full block across the four columns of a
// 1300 px window. The own pages are kept by the fake as the engine keeps them.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
const FX = h.fixture('property');
// 60 days of Search Console clicks: 1 a day, then 3 a day for the newest 28.
const DAYS = Array.from({ length: 60 }, (_, i) => { const d = new Date(Date.UTC(2026, 8, 1 + i)); return [d.toISOString().slice(0, 10), i < 32 ? 1 : 3, 40]; });
const GSC = { ...FX.gsc, days: DAYS, top_queries: [['garden <img src=x onerror=alert(1)>', 12, 300, 4.2]], top_month: '2026-10' };
function config(mine) {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data') } }, connections: FX.connections, dashboards: { $keep: mine || [] } },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true },
      'cloudflare status': { set: false }, 'cwv get': FX.cwv, 'gscarchive get': GSC, 'ga4archive get': FX.ga4, 'schedule get': FX.schedules, 'crawlsettings get': {} },
  };
}
async function opened(t) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('dashboard'); }, RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r && document.querySelector('#studio .dgrid'), RUN);
  await t.page.waitForFunction(() => App.dash && App.dash.mine);
}
const blocks = (t) => t.page.$$eval('#d-canvas .blk', (els) => els.map((e) => [e.getAttribute('data-b'), Number((/w(\d)/.exec(e.className) || [])[1])]));
async function dragTo(t, from, to, dx = 0) {
  await (await t.page.$(from)).scrollIntoViewIfNeeded();
  const a = await (await t.page.$(from)).boundingBox();
  const b = await (await t.page.$(to)).boundingBox();
  await t.page.mouse.move(a.x + 20, a.y + 12);
  await t.page.mouse.down();
  await t.page.mouse.move(a.x + 40, a.y + 30, { steps: 3 });
  await t.page.mouse.move(b.x + 10 + dx, b.y + b.height / 2, { steps: 6 });
  await t.page.mouse.up();
}

test('Summary: the preset\'s blocks with their widths and figures; the Search Console block reads the archived days; every preset draws without a fault', async () => {
  const t = await B.page({ config: config() });
  await opened(t);
  assert.deepStrictEqual(await blocks(t), [['k-pages', 1], ['k-fix', 1], ['k-review', 1], ['k-errors', 1], ['k-ai', 1], ['k-complete', 1], ['fix-first', 6], ['families', 3], ['status-mix', 3]]);
  assert.strictEqual(await t.page.textContent('[data-b="k-pages"] .dnum b'), '21');
  assert.strictEqual(await t.page.textContent('[data-b="k-fix"] .dnum span'), 'of 2 open tickets');
  assert.strictEqual(await t.page.textContent('[data-b="k-fix"] .dnum b'), '1');
  assert.strictEqual(await t.page.textContent('[data-b="k-review"] .dnum b'), '1');
  await h.shot(t.page, 'dashboard-summary-light');
  await t.page.click('[data-dtab="perf"]');
  await t.page.waitForFunction(() => document.querySelector('[data-b="gsc"] .dnum'));
  assert.deepStrictEqual(await t.page.$$eval('[data-b="gsc"] .dnum', (els) => els.map((e) => [e.querySelector('b').textContent, e.querySelector('.chg') ? e.querySelector('.chg').textContent : ''])),
    [['84', '▲ 56'], ['1,120', 'Same']]);
  assert.ok(await t.page.$('[data-b="gsc"] svg.dline path'), 'a chart of clicks per day');
  assert.match(await t.page.textContent('[data-b="gsc-queries"] tbody'), /garden <img src=x onerror=alert\(1\)>/, 'a search is shown as text');
  // Every preset draws each of its blocks: no block shows a fault.
  const ids = await t.page.evaluate(() => Object.keys(SIP.PRESETS));
  for (const id of ids) {
    await t.page.evaluate((x) => { App.dash.tab = x; drawDash(document.getElementById('studio')); }, id);
    const got = await t.page.evaluate(() => ({ n: document.querySelectorAll('#d-canvas .blk').length, err: Array.from(document.querySelectorAll('#d-canvas .kerr')).map((e) => e.closest('.blk').getAttribute('data-b') + ': ' + e.textContent) }));
    assert.deepStrictEqual(got.err, [], id);
    assert.strictEqual(got.n, await t.page.evaluate((x) => SIP.PRESETS[x].blocks.length, id), id + ' draws all its blocks');
  }
  assert.deepStrictEqual(t.outside, [], 'nothing is requested');
  await t.clean();
});

test('Make Your Own: three blocks clicked in, one dragged to the front and one widened by its handle survive a reload', async () => {
  const t = await B.page({ config: config() });
  await opened(t);
  await t.page.click('#d-make');
  assert.match(await t.page.textContent('#d-canvas'), /Drag Blocks Here/);
  for (const k of ['k-pages', 'status-mix']) await t.page.click(`[data-lib="${k}"]`);
  await dragTo(t, '[data-lib="top-linked"]', '#d-canvas .blk[data-i="0"]');
  assert.deepStrictEqual(await blocks(t), [['top-linked', 3], ['k-pages', 1], ['status-mix', 3]], 'dropped before the first block');
  await dragTo(t, '#d-canvas .blk[data-i="2"] .blk-h h3', '#d-canvas .blk[data-i="2"]', 60);
  assert.deepStrictEqual((await blocks(t)).map((b) => b[0]), ['top-linked', 'k-pages', 'status-mix'], 'dropped on its own place: nothing moves');
  const handle = await (await t.page.$('#d-canvas .blk[data-i="1"] .bhandle')).boundingBox();
  const blk = await (await t.page.$('#d-canvas .blk[data-i="1"]')).boundingBox();
  const canvas = await (await t.page.$('#d-canvas')).boundingBox();
  await t.page.mouse.move(handle.x + 4, handle.y + 20);
  await t.page.mouse.down();
  // Half the canvas from the block's left edge: three of the six columns.
  await t.page.mouse.move(blk.x + canvas.width * 0.5 - 8, handle.y + 20, { steps: 5 });
  await t.page.mouse.up();
  assert.deepStrictEqual(await blocks(t), [['top-linked', 3], ['k-pages', 3], ['status-mix', 3]], 'the handle sets half the width');
  await t.page.fill('#d-name', 'Weekly');
  await t.page.click('#d-save');
  await t.page.waitForFunction(() => App.dash.tab.indexOf('my:') === 0 && !App.dash.edit);
  await t.page.reload();
  await opened(t);
  await t.page.click('[data-dtab^="my:"]');
  assert.strictEqual(await t.page.textContent('.dhead h2'), 'Weekly');
  assert.deepStrictEqual(await blocks(t), [['top-linked', 3], ['k-pages', 3], ['status-mix', 3]]);
  await t.clean();
});

test('ten own pages: Make Your Own and Duplicate only say the limit; Duplicate of Summary otherwise copies its blocks', async () => {
  const ten = Array.from({ length: 10 }, (_, i) => ({ id: 'd' + i, name: 'Mine ' + i, blocks: [{ b: 'k-pages', size: 1 }] }));
  let t = await B.page({ config: config(ten) });
  await opened(t);
  await t.page.click('#d-make');
  assert.strictEqual(await t.page.textContent('.dsaid'), '10 dashboards is the limit: delete one to make another.');
  assert.strictEqual(await t.page.evaluate(() => App.dash.edit), null);
  await t.page.click('#d-dup');
  assert.strictEqual(await t.page.evaluate(() => App.dash.edit), null);
  await t.clean();
  t = await B.page({ config: config() });
  await opened(t);
  await t.page.click('#d-dup');
  assert.strictEqual(await t.page.inputValue('#d-name'), 'My Summary');
  assert.deepStrictEqual(await blocks(t), [['k-pages', 1], ['k-fix', 1], ['k-review', 1], ['k-errors', 1], ['k-ai', 1], ['k-complete', 1], ['fix-first', 6], ['families', 3], ['status-mix', 3]]);
  await t.page.fill('#d-name', '');
  await t.page.click('#d-save');
  await t.page.waitForFunction(() => !App.dash.edit);
  assert.strictEqual(await t.page.textContent('.dhead h2'), 'My Summary', 'an empty name keeps the name');
  await t.page.click('#d-edit');
  await t.page.click('#d-del');
  await t.page.waitForFunction(() => !App.dash.edit);
  assert.strictEqual(await t.page.evaluate(() => App.dash.tab), 'exec', 'deleting the page shown returns to Summary');
  await t.clean();
});

test('in a 1300 px window a Full block spans the four columns', async () => {
  const t = await B.page({ config: config() });
  await t.page.setViewportSize({ width: 1300, height: 900 });
  await opened(t);
  const w = await t.page.evaluate(() => { const g = document.getElementById('d-canvas'); const b = g.querySelector('[data-b="fix-first"]'); return [getComputedStyle(g).gridTemplateColumns.split(' ').length, Math.round(b.getBoundingClientRect().width), Math.round(g.getBoundingClientRect().width)]; });
  assert.strictEqual(w[0], 4);
  assert.strictEqual(w[1], w[2]);
  await t.clean();
});
