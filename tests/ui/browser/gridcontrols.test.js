'use strict';
// The controls of the crawl-data grids on All URLs and the category screens:
// the View menu of All URLs with the saved views, the pager, the keys while a
// pop-up or a dialog is open, the columns Columns offers, fitting a column
// by double-click, and the scroll positions a redraw keeps.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
const S = 'https://www.example.com';
function config(data) {
  return {
    answers: {
      sites: h.fixture('audit-sites'),
      crawl_data: { $by: 'run', values: { [RUN]: data || h.fixture('crawl-data') } },
      page_data: { $by: 'url', values: h.fixture('page-data') },
    },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'csvfile put': { name: 'x.csv' },
      'leftovers stop': { error: 'unknown store command: leftovers' }, 'cloudflare status': { set: false }, 'companion send': { ok: true } },
  };
}
async function opened(section, opts = {}) {
  const t = await B.page({ config: config(opts.data), storage: opts.storage });
  if (opts.viewport) await t.page.setViewportSize(opts.viewport);
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate(([r, s]) => { loadCrawl(r); VekraShell.go(s); }, [RUN, section]);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  return t;
}
const gridId = (t) => t.page.evaluate(() => (document.querySelector('#grid table[data-grid]') || {}).getAttribute('data-grid'));
const toast = (t) => t.page.evaluate(() => { const el = document.querySelector('.ktoast'); return el ? el.textContent : ''; });

test('the View menu of All URLs: its views, a special view only while on show, the saved views under their heading; choosing one opens it', async () => {
  const saved = [{ name: 'Blog Pages', urlset: 'internal', filter: 'html200', q: '', conds: { any: false, list: [{ k: 'path', op: 'starts with', v: '/blog' }] }, sort: { k: 'url', d: 'asc' } }];
  const t = await opened('urls', { storage: { 'vekra-views': JSON.stringify(saved) } });
  const menu = () => t.page.evaluate(() => {
    const s = document.querySelector('#grid .gbar [data-gview]');
    if (!s) return null;
    return { label: s.closest('label').firstChild.textContent.trim(), value: s.value,
      plain: [...s.querySelectorAll(':scope > option')].map((o) => o.textContent),
      groups: [...s.querySelectorAll('optgroup')].map((g) => [g.label, [...g.querySelectorAll('option')].map((o) => o.textContent)]) };
  });
  const first = await menu();
  assert.ok(first, 'the bar of All URLs has a View menu');
  assert.deepStrictEqual(first, { label: 'View', value: 'internal', plain: ['All URLs', 'Status Codes', 'Page Titles', 'Meta Description', 'H1', 'Canonicals', 'Directives'],
    groups: [['Saved Views', ['Blog Pages']]] });
  // Another view: stored, the filter back to All, the selection cleared, the grid of that view.
  await t.page.evaluate(() => { App.filter = 'html200'; App.sel = { kind: 'url', key: 'x', row: { url: 'x' } }; });
  await t.page.selectOption('#grid [data-gview]', 'titles');
  assert.deepStrictEqual(await t.page.evaluate(() => [localStorage.getItem('vekra-urlset'), App.urlset, App.filter, App.sel]), ['titles', 'titles', 'all', null]);
  assert.strictEqual(await gridId(t), 'urls:titles:url');
  assert.strictEqual((await menu()).value, 'titles');
  assert.strictEqual(await t.page.textContent('#grid .gcount'), '21 HTML Pages');
  // A special view is listed only while it is the one on show.
  await t.page.evaluate(() => VekraShell.go('urls', { urlset: 'backlinks' }));
  assert.deepStrictEqual((await menu()).plain.slice(-1), ['Backlinks']);
  // A saved view opens with its view, filter, conditions and sort.
  await t.page.selectOption('#grid [data-gview]', { label: 'Blog Pages' });
  await t.page.waitForFunction(() => App.urlset === 'internal' && App.filter === 'html200');
  assert.strictEqual(await gridId(t), 'urls:internal:url');
  assert.strictEqual(await toast(t), 'View: Blog Pages');
  const urls = await t.page.$$eval('#grid table[data-grid] tr.r', (trs) => trs.map((r) => r.cells[0].textContent));
  assert.ok(urls.length > 1 && urls.every((u) => /^\/blog/.test(u)), urls.join(' '));
  assert.deepStrictEqual(urls, urls.slice().sort(), 'in the order of the view');
  assert.strictEqual((await menu()).value, 'internal');
  await t.clean();
});

test('the pager moves one page at a time; a page size is kept per grid and starts at the first page', async () => {
  const data = h.fixture('crawl-data');
  data.pages = Array.from({ length: 120 }, (_, i) => ({ url: `${S}/p/${String(i).padStart(3, '0')}`, status: 200, content_type: 'text/html', title: 'Page ' + i, size: 1000, depth: 1, inlinks: 2 }));
  data.findings = []; data.changes = null;
  const t = await opened('urls', { data });
  const where = () => t.page.textContent('#grid .gpager .kp-t');
  assert.strictEqual(await where(), '1-25 / 120 · Page 1 / 5');
  await t.page.click('#grid .gpager [data-kpg="1"]');
  assert.strictEqual(await where(), '26-50 / 120 · Page 2 / 5');
  await t.page.click('#grid .gpager [data-kpg="1"]');
  assert.strictEqual(await where(), '51-75 / 120 · Page 3 / 5');
  await t.page.click('#grid .gpager [data-kpg="-1"]');
  assert.strictEqual(await where(), '26-50 / 120 · Page 2 / 5');
  assert.strictEqual(await t.page.$eval('#grid table[data-grid] tr.r', (r) => r.cells[0].textContent.replace('↗', '')), '/p/025');
  await t.page.click('#grid .gpager [data-kper="50"]');
  assert.strictEqual(await where(), '1-50 / 120 · Page 1 / 3');
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-kper:urls:internal:url')), '50');
  await t.clean();
});

test('keys: Escape closes the filter pop-up from inside its fields; the arrow keys leave the rows alone while a dialog is open', async () => {
  const t = await opened('urls');
  await t.page.click('#grid [data-gfilter]');
  await t.page.click('#gpop [data-cadd]');
  await t.page.fill('#gpop [data-cv]', 'blog');
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.isHidden('#gpop'), true, 'Escape in the value field');
  // The condition typed stays.
  assert.deepStrictEqual((await t.page.evaluate(() => VekraGrid.state('urls:internal:url').list)), [{ k: 'title', op: 'contains', v: 'blog' }]);
  await t.page.click('#grid [data-gfilter]');
  await t.page.focus('#gpop [data-cop]');
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.isHidden('#gpop'), true, 'Escape on the operator select');
  await t.page.click('#grid table[data-grid] tr.r >> nth=0');
  const sel = await t.page.evaluate(() => App.sel.key);
  await t.page.evaluate(() => { document.activeElement.blur(); K.dialog({ title: 'Delete?', body: '<p>Sure?</p>', actions: '<button type="button" class="btn" data-kclose>Cancel</button>' }); });
  await t.page.keyboard.press('ArrowDown');
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.evaluate(() => App.sel && App.sel.key), sel, 'neither the arrow nor Escape reached the grid');
  await t.clean();
});

test('Columns offers the saved-extraction columns that have values; a double-click fits a column to its whole header', async () => {
  const data = h.fixture('crawl-data');
  data.extractions = { names: ['Price', 'Author'], values: { Price: { [S + '/']: '12.50', [S + '/about']: '9' }, Author: {} } };
  const t = await opened('urls', { data });
  await t.page.click('#grid [data-gcols]');
  const offered = await t.page.$$eval('#gpop [data-gcol]', (bs) => bs.map((b) => b.getAttribute('data-gcol')));
  assert.ok(offered.includes('x:Price'), offered.join(' '));
  assert.ok(!offered.includes('x:Author'), 'an extraction without a value is not offered');
  await t.page.click('#gpop [data-gcol="x:Price"]');
  await t.page.click('#gpop [data-pclose]');
  assert.ok(await t.page.$('#grid table[data-grid] th[data-k="x:Price"]'), 'shown once chosen');
  // Response Time: short values under a two-word header; a double-click gives it the header's whole line.
  await t.page.waitForFunction(() => { const tb = document.querySelector('#grid table[data-grid]'); return tb && tb.classList.contains('gfix'); });
  const at = await t.page.evaluate(() => { const r = document.querySelector('#grid table[data-grid] th[data-k="ms"] .kgrip').getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; });
  await t.page.mouse.dblclick(at.x, at.y);
  const [stored, line] = await t.page.evaluate(() => {
    const th = document.querySelector('#grid table[data-grid] th[data-k="ms"]');
    const c = document.createElement('canvas').getContext('2d');
    c.font = getComputedStyle(th).font;
    const extra = 34 + (th.hasAttribute('aria-sort') ? 14 : 0) + (th.querySelector('.kinfo') ? 24 : 0);
    return [VekraGrid.state('urls:internal:url').w.ms, Math.round(c.measureText('Response Time').width + extra)];
  });
  assert.ok(stored >= line, `fitted ${stored} px, the header needs ${line} px`);
  await t.clean();
});

test('a redraw keeps the scroll of the category screen\'s check list', async () => {
  const t = await opened('content', { viewport: { width: 1440, height: 520 } });
  const rail = await t.page.evaluate(() => { const r = document.querySelector('#grid .rail'); return r ? r.scrollHeight - r.clientHeight : -1; });
  assert.ok(rail > 40, 'the check list scrolls at this height: ' + rail);
  await t.page.evaluate(() => { document.querySelector('#grid .rail').scrollTop = 40; });
  await t.page.click('#grid table[data-grid] th[data-k="url"]');
  await t.page.waitForFunction(() => document.querySelector('#grid table[data-grid] th[aria-sort]'));
  assert.strictEqual(await t.page.evaluate(() => document.querySelector('#grid .rail').scrollTop), 40);
  await t.clean();
});
