'use strict';
// The data-source columns of All URLs: each Search Console and Analytics
// figure carries what it counts as its tooltip.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

test('the Search Console and Analytics columns: the figure and its tooltip', async () => {
  const t = await B.page({ config: { answers: { sites: h.SITES }, store: { 'prefs get': { prefs: {} }, 'schedule get': { schedules: [] } } } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded && typeof cellHtml === 'function' && COL.ga_views);
  const cases = [
    ['g_queries', 1234, '1,234', 'Searches this URL appeared for (Google Search Console, its anonymized searches left out)'],
    ['ga_sessions', 56, '56', 'Sessions from Organic Search landing on this URL (Google Analytics 4)'],
    ['ga_engrate', 0.634, '63%', 'Engaged organic sessions / organic sessions (Google Analytics 4)'],
    ['ga_keyev', 7, '7', 'Key events in organic sessions landing on this URL (Google Analytics 4)'],
    ['ga_views', 9000, '9,000', 'Page views of this URL from every channel (Google Analytics 4)'],
  ];
  for (const [key, value, text, tip] of cases) {
    const got = await t.page.evaluate(([k, v]) => { const d = document.createElement('div'); d.innerHTML = cellHtml(k, { url: 'https://example.com/', [k]: v }); const s = d.querySelector('[title]'); return [d.textContent, s && s.getAttribute('title')]; }, [key, value]);
    assert.deepStrictEqual(got, [text, tip], key);
  }
  const ai = await t.page.evaluate(() => { const d = document.createElement('div'); d.innerHTML = cellHtml('ga_ai', { ga_ai: 3 }); return d.querySelector('[title]').getAttribute('title'); });
  assert.match(ai, /ChatGPT, Perplexity, Copilot, Gemini, Claude/);
  await t.clean();
});

test('the Rendering column: each value as its tag with the reason as tooltip, the empty text, and All URLs filters the three values', async () => {
  const RUN = 'example.com-20261027-1100';
  const data = h.fixture('crawl-data');
  data.pages[1].render_need = 'javascript'; data.pages[1].render_why = 'The main text appears only after scripts run';
  data.pages[2].render_need = 'partial';
  delete data.pages[3].render_need;
  const t = await B.page({ config: { answers: { sites: h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RUN]: data } } },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'cloudflare status': { set: false } } } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded && typeof cellHtml === 'function');
  const CASES = [
    [{ render_need: 'server' }, 'Server-Rendered', 'ok', null],
    [{ render_need: 'javascript', render_why: 'Scripts write the text' }, 'Needs JavaScript', 'warn', 'Scripts write the text'],
    [{ render_need: 'partial' }, 'Hydrated', 'ok', null],
  ];
  for (const [row, text, tone, tip] of CASES) {
    const got = await t.page.evaluate((r) => { const d = document.createElement('div'); d.innerHTML = cellHtml('render_need', r); const tag = d.querySelector('.tag, .ktag, [class*="tag"]'); const s = d.querySelector('[title]');
      return [d.textContent, tag ? tag.className : '', s ? s.getAttribute('title') : null]; }, row);
    assert.strictEqual(got[0], text, row.render_need);
    assert.match(got[1], new RegExp('\\b' + tone + '\\b'), row.render_need);
    assert.strictEqual(got[2], tip, row.render_need);
  }
  assert.match(await t.page.evaluate(() => cellHtml('render_need', { url: 'x' })), /Not read from this response/);
  assert.strictEqual(await t.page.evaluate(() => COL.render_need.l), 'Rendering');
  await t.page.evaluate((r) => loadCrawl(r), RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  const offered = await t.page.evaluate(() => filtersOf(TABS.filter((x) => x.k === 'internal')[0]).filter((f) => /^rn:/.test(f[0])));
  assert.deepStrictEqual(offered, [['rn:server', 'Server-Rendered'], ['rn:javascript', 'Needs JavaScript'], ['rn:partial', 'Hydrated']]);
  assert.ok(!TABS_DEFAULT_HAS(await t.page.evaluate(() => TABS.filter((x) => x.k === 'internal')[0].cols)), 'hidden until chosen in Columns');
  await t.page.evaluate(() => VekraShell.go('urls', { urlset: 'internal', filter: 'rn:javascript' }));
  const js = data.pages.filter((p) => p.render_need === 'javascript').length;
  await t.page.waitForFunction((n) => (document.getElementById('count') || {}).textContent === n + ' / 30 URLs', js);
  assert.ok(await t.page.$('#filter option[value="rn:javascript"]'), 'the filter menu offers it');
  await t.clean();
});
function TABS_DEFAULT_HAS(cols) { return cols.indexOf('render_need') >= 0; }
