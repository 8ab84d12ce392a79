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
  const check = await t.page.getAttribute('[data-b="fix-first"] [data-see]', 'data-see');
  await t.page.click('[data-b="fix-first"] [data-see]');
  assert.deepStrictEqual(await t.page.evaluate(() => [App.section, App.issue]), ['issues', check], 'a top ticket opens All Flags at its check');
  await t.page.evaluate(() => VekraShell.go('dashboard'));
  await t.page.waitForSelector('#studio .dgrid');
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
  await t.page.evaluate(() => { App.dash.tab = 'tech'; drawDash(document.getElementById('studio')); });
  assert.deepStrictEqual(await t.page.$$eval('[data-ktbl="dash-checks"] thead .kinfo', (b) => b.map((x) => x.getAttribute('data-info'))), ['dbcId', 'dbcTitle', 'dbcFlags', 'dbcJudged', 'dbcNot'],
    'the columns of a block table carry their explanations');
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
  assert.ok(await t.page.$('[data-b="fix-first"] .blk-h .kinfo'), 'each block has its help button');
  // The floating library stands 64 px below the top and 12 px right of the left of the scroll area.
  await t.page.click('#d-make');
  await t.page.waitForSelector('#d-lib');
  const at = await t.page.evaluate(() => { const r = document.getElementById('studio').getBoundingClientRect(), l = document.getElementById('d-lib').getBoundingClientRect(); return [Math.round(l.top - r.top), Math.round(l.left - r.left)]; });
  assert.deepStrictEqual(at, [64, 12]);
  await t.page.keyboard.press('Escape');
  await t.page.waitForFunction(() => !document.getElementById('d-lib'));
  await t.clean();
});

test('Tracked Searches: the dialog ticks and types searches, counts them against the most allowed, saves and reads; Read Now; the pages-per-group setting', async () => {
  const tracked = { queries: ['garden tools'], days: { 'garden tools': [['2026-10-20', 3, 100, 4.5], ['2026-10-21', 2, 50, 6]] }, suggest: [{ query: 'soil <img src=x onerror=alert(1)>', position: 7.25, impressions: 1200 }], max: 3, pulled: 1793000000 };
  const cfg = config();
  Object.assign(cfg.store, { 'tracked get': tracked, 'tracked put': tracked, 'tracked pull': { error: 'Traceback (most recent call last):\nvekra: Google Search Console answered 429' },
    'crawlsettings put': { properties: {} } });
  const t = await B.page({ config: cfg });
  await opened(t);
  await t.page.click('[data-dtab="kw"]');
  await t.page.waitForSelector('[data-b="keywords"] [data-dact="track"]');
  assert.strictEqual(await t.page.textContent('[data-b="keywords"] [data-dact="track"]'), 'Choose Searches…');
  assert.match(await t.page.textContent('[data-b="keywords"] tbody'), /garden tools/);
  await t.page.click('[data-b="keywords"] [data-dact="track"]');
  await t.page.waitForSelector('#d-trk-save');
  assert.strictEqual(await t.page.textContent('.kdlg-t'), 'Tracked Searches of example.com');
  assert.match(await t.page.textContent('.kdlg-b'), /soil <img src=x onerror=alert\(1\)> Position 7\.3, 1,200 impressions/);
  assert.strictEqual(await t.page.textContent('#d-trk-n'), '1 of 3 chosen');
  await t.page.fill('#d-trk-add', 'Seo Audit Tool\n\n  garden tools \nlawn care\nroses');
  assert.strictEqual(await t.page.textContent('#d-trk-n'), '4 of 3 chosen: remove 1 to save');
  assert.ok(await t.page.isDisabled('#d-trk-save'));
  await t.page.fill('#d-trk-add', 'Seo Audit Tool\n  garden tools ');
  await t.page.check('.kdlg-b [data-tq^="soil"]');
  assert.strictEqual(await t.page.textContent('#d-trk-n'), '3 of 3 chosen');
  await t.page.click('#d-trk-save');
  await t.page.waitForFunction(() => !document.getElementById('d-trk-save'));
  const puts = await t.page.evaluate(() => window.__VEKRA_FAKE__.log.filter((c) => c.cmd === 'store' && c.args.cmd === 'tracked' && c.args.action !== 'get').map((c) => [c.args.action, c.args.input]));
  assert.deepStrictEqual(puts, [['put', JSON.stringify(['garden tools', 'soil <img src=x onerror=alert(1)>', 'seo audit tool'])], ['pull', '']], 'saved, then read');
  assert.match(await t.page.textContent('#toast'), /Google Search Console answered 429/, 'a failed read is a toast; the dialog still closes');
  await t.page.waitForSelector('[data-b="keywords"] [data-dact="read"]');
  await t.page.click('[data-b="keywords"] [data-dact="read"]');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.log.filter((c) => c.cmd === 'store' && c.args.cmd === 'tracked' && c.args.action === 'pull').length === 2);
  await t.page.click('[data-dtab="cwv"]');
  await t.page.waitForSelector('[data-b="budget"] [data-dbudget]');
  assert.strictEqual(await t.page.inputValue('[data-b="budget"] [data-dbudget]'), '2');
  await t.page.selectOption('[data-b="budget"] [data-dbudget]', '3');
  await t.page.waitForFunction(() => /Core Web Vitals checks of example\.com: 3 pages per page group from the next snapshot/.test(document.getElementById('toast').textContent));
  const set = await t.page.evaluate(() => window.__VEKRA_FAKE__.log.filter((c) => c.cmd === 'store' && c.args.cmd === 'crawlsettings' && c.args.action === 'put').map((c) => JSON.parse(c.args.input)));
  assert.deepStrictEqual(set.filter((x) => 'cwv_per_group' in x.set), [{ property: 'example.com', set: { cwv_per_group: 3 } }]);
  assert.deepStrictEqual(t.outside, []);
  await t.clean();
});

test('Read Now and the pages-per-group setting answered with an error: each says the error\'s last line', async () => {
  const tracked = { queries: ['garden tools'], days: {}, suggest: [], max: 3, pulled: 1793000000 };
  const cfg = config();
  Object.assign(cfg.store, { 'tracked get': tracked, 'tracked pull': { $value: { error: 'Traceback (most recent call last):\nvekra: Google Search Console answered 429' } },
    'crawlsettings put': { $value: { error: 'vekra: the crawl settings file is read-only' } } });
  const t = await B.page({ config: cfg });
  await opened(t);
  await t.page.click('[data-dtab="kw"]');
  await t.page.waitForSelector('[data-b="keywords"] [data-dact="read"]');
  await t.page.click('[data-b="keywords"] [data-dact="read"]');
  await t.page.waitForFunction(() => /answered 429/.test(document.getElementById('toast').textContent));
  assert.strictEqual(await t.page.textContent('#toast span'), 'vekra: Google Search Console answered 429');
  await t.page.click('[data-dtab="cwv"]');
  await t.page.waitForSelector('[data-b="budget"] [data-dbudget]');
  await t.page.selectOption('[data-b="budget"] [data-dbudget]', '3');
  await t.page.waitForFunction(() => /read-only/.test(document.getElementById('toast').textContent));
  assert.strictEqual(await t.page.textContent('#toast span'), 'vekra: the crawl settings file is read-only');
  await t.clean();
});

test('screenshots: a page with frosted blocks, light and dark', async () => {
  for (const scheme of ['light', 'dark']) {
    const t = await B.page({ config: config(), colorScheme: scheme });
    await opened(t);
    await t.page.selectOption('#d-more', 'comp');
    await t.page.waitForFunction(() => document.querySelectorAll('#d-canvas .blk.frost').length >= 3);
    assert.match(await t.page.textContent('[data-b="competitors"] .dfrost'), /Connect DataForSEO, then run a Full Audit\. DataForSEO is in Connections/);
    await h.shot(t.page, 'dashboard-frosted-' + scheme);
    await t.clean();
  }
});

test('hostile text: a page title, a changed field and a tracked search holding markup show as text in the blocks, and nothing is requested', async () => {
  const bad = '<img src=x onerror="window.__pwned=1">';
  const cfg = config();
  const data = h.fixture('crawl-data');
  data.pages.forEach((p, i) => { if (i < 3) { p.title = bad + ' title'; p.inlinks = 900 - i; } });
  data.changes.changed[data.pages[1].url] = [bad];
  cfg.answers.crawl_data = { $by: 'run', values: { [RUN]: data } };
  Object.assign(cfg.store, { 'tracked get': { queries: [bad], days: { [bad]: [['2026-10-20', 1, 10, 3]] }, suggest: [], max: 25 } });
  const t = await B.page({ config: cfg });
  await opened(t);
  for (const [tab, sel] of [['tech', '[data-b="top-linked"] tbody'], ['kw', '[data-b="keywords"] tbody'], ['algo', '[data-b="changes"] tbody']]) {
    await t.page.evaluate((x) => { App.dash.tab = x; drawDash(document.getElementById('studio')); }, tab);
    await t.page.waitForSelector(sel);
    assert.ok((await t.page.textContent(sel)).indexOf(bad) >= 0, tab + ': shown as text');
  }
  assert.strictEqual(await t.page.evaluate(() => window.__pwned), undefined);
  assert.strictEqual(await t.page.$('#d-canvas img[src="x"]'), null);
  assert.deepStrictEqual(t.outside, []);
  await t.clean();
});

test('the block library describes each block by the first sentence of its explanation, and its search reads that sentence', async () => {
  const t = await B.page({ config: config() });
  await opened(t);
  await t.page.click('#d-make');
  await t.page.waitForSelector('#d-lib [data-lib]');
  const items = await t.page.$$eval('#d-lib [data-lib]', (els) => els.map((e) => {
    const b = SIP.B[e.getAttribute('data-lib')], x = VekraInfo.get(b.info);
    return [b.id, e.querySelector('small').textContent, x && x.title === b.t ? x.text : null];
  }));
  assert.strictEqual(items.length, 44);
  for (const [id, said, text] of items) {
    assert.ok(text, id + ': its explanation carries its title');
    assert.ok(said && text.startsWith(said) && /[.!?]$/.test(said), id + ': ' + said);
  }
  const cases = [
    ['k-pages', 'HTML pages answered with status code 200: the pages search engines can index.'],
    ['mk-links', 'Referring domains and backlinks, yours and your competitors\'.'],
    ['discover', 'Clicks and impressions from Google Discover, the feed of the Google app and of Chrome on phones.'],
  ];
  for (const [id, said] of cases) assert.strictEqual(items.find((x) => x[0] === id)[1], said, id);
  await t.page.fill('#d-find', 'open graph');
  await t.page.waitForFunction(() => document.querySelectorAll('#d-lib [data-lib]').length === 1);
  assert.strictEqual(await t.page.getAttribute('#d-lib [data-lib]', 'data-lib'), 'social');
});
