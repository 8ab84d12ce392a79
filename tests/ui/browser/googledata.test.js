'use strict';
// Search Console, Analytics and AI Visibility with the fake shell: periods and
// their marks, the search types and tabs, the crawl columns of a page that
// differs by a trailing slash, Archive Now, and the AI readiness of pages.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
const GD = h.fixture('googledata');
function config(extra) {
  const data = h.fixture('crawl-data');
  for (const p of data.pages) Object.assign(p, GD.aiPages[p.url] || {});
  data.ai_robots = GD.ai_robots;
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RUN]: data } }, connections: h.fixture('property').connections, dashboards: { $keep: [] } },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'cloudflare status': { set: false },
      'crawlsettings get': {}, 'gscarchive report': GD.gsc, 'ga4archive report': GD.ga4, 'gscarchive pull': { months: [] }, ...(extra || {}) },
  };
}
async function opened(t, sec) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => loadCrawl(r), RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  await t.page.evaluate((s) => VekraShell.go(s), sec);
  await t.page.waitForFunction(() => document.querySelector('#studio .gdata') && !document.querySelector('#studio .kbusy'));
}
const text = (t, sel) => t.page.textContent(sel);
const reports = (t) => t.page.evaluate(() => window.__VEKRA_FAKE__.log.filter((c) => c.cmd === 'store' && c.args.action === 'report').map((c) => c.args.arg));

test('Search Console: the period compared with the one before, New and position marks, a page by its trailing slash, then one month without a period before', async () => {
  const t = await B.page({ config: config() });
  await opened(t, 'searchconsole');
  assert.match(await text(t, '.gperiod'), /Compared with/);
  const strip = await t.page.$$eval('#studio .kstrip .ks', (els) => els.map((e) => { const c = e.cloneNode(true); c.querySelectorAll('.kinfo').forEach((i) => i.remove()); return c.textContent; }));
  assert.deepStrictEqual(await t.page.$$eval('#studio .kstrip .ks .kinfo', (b) => b.map((x) => x.getAttribute('data-info'))), ['gdClicks', 'gdImpressions', 'gdCtr', 'gdPosition'], 'each figure carries its explanation');
  assert.deepStrictEqual(strip, ['650 NewClicks', '15,400 +71%Impressions', '4.2% NewCTR', '8.2 -0.2Position']);
  assert.strictEqual(await t.page.getAttribute('.kstrip .ks:nth-child(4) .gchg', 'class'), 'gchg up', 'a lower position is better');
  assert.strictEqual(await t.page.$$eval('.gcharts svg .gprev', (e) => e.length), 2, 'the period before is dashed');
  assert.match(await text(t, '[data-ktbl="gd-sc-queries"] tbody'), /garden <img src=x onerror=alert\(1\)>/, 'a search shows as text');
  await t.page.click('[data-gtab="pages"]');
  const about = await t.page.$$eval('[data-ktbl="gd-sc-pages"] tbody tr', (rows) => rows.map((r) => Array.from(r.cells).map((c) => c.textContent.trim())));
  const row = about.filter((r) => /about/.test(r[0]))[0];
  assert.strictEqual(row[row.length - 3], '200', 'the trailing slash still finds the crawled page');
  assert.ok(about.some((r) => r.indexOf('Not in This Crawl') >= 0));
  await t.page.click('[data-gtab="countries"]');
  assert.deepStrictEqual(await t.page.$$eval('[data-ktbl="gd-sc-countries"] tbody tr td:first-child', (els) => els.map((e) => e.textContent)), ['United States', 'Germany', 'Unknown Region']);
  await h.shot(t.page, 'searchconsole-compare-light');
  await t.page.selectOption('[data-gmonths]', '1');
  await t.page.waitForFunction(() => /No period before this one is kept/.test(document.querySelector('.gperiod').textContent));
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-sc-months')), '1');
  await t.page.selectOption('[data-gmonths]', '3');
  assert.deepStrictEqual(await reports(t), ['{"host":"example.com","months":3,"type":"web"}', '{"host":"example.com","months":1,"type":"web"}'], 'going back reuses the report kept');
  assert.deepStrictEqual(t.outside, []);
  await t.clean();
});

test('Search Console: Discover hides the web-only tabs, a stored tab not offered falls back to Queries, and the note says Google gives no queries', async () => {
  const t = await B.page({ config: config() });
  await t.page.addInitScript(() => { try { localStorage.setItem('vekra-sc-tab', 'devices'); } catch (e) { /* none */ } });
  await opened(t, 'searchconsole');
  assert.strictEqual(await t.page.getAttribute('.gtab.on', 'data-gtab'), 'devices');
  await t.page.click('[data-gtype="discover"]');
  await t.page.waitForFunction(() => document.querySelector('[data-gtype="discover"].on') && !document.querySelector('#studio .kbusy'));
  assert.deepStrictEqual(await t.page.$$eval('.gtab', (els) => els.map((e) => e.getAttribute('data-gtab'))), ['queries', 'pages', 'groups', 'dates']);
  assert.strictEqual(await t.page.getAttribute('.gtab.on', 'data-gtab'), 'queries');
  assert.match(await text(t, '.gnote'), /Google gives no queries for Discover\./);
  await t.clean();
});

test('Archive Now: one at a time, the reports of the source dropped and asked again; a failure toasts the message cut to 200 characters', async () => {
  const long = 'Google Search Console answered 403 for 2026-10: ' + 'x'.repeat(300);
  let t = await B.page({ config: config() });
  await opened(t, 'searchconsole');
  await t.page.click('[data-garch="sc"]');
  await t.page.waitForFunction(() => /Google Search Console Archived/.test(document.getElementById('toast').textContent));
  await t.page.waitForFunction(() => !document.querySelector('[data-garch][disabled]') && document.querySelector('.gdata .kstrip'));
  assert.strictEqual((await reports(t)).length, 2, 'the report is asked again');
  await t.clean();
  t = await B.page({ config: config({ 'gscarchive pull': { error: long } }) });
  await opened(t, 'searchconsole');
  await t.page.click('[data-garch="sc"]');
  await t.page.waitForFunction(() => /Search Console: Google/.test(document.getElementById('toast').textContent));
  assert.strictEqual(await t.page.textContent('#toast span'), 'Google Search Console: ' + long.slice(0, 200));
  await t.clean();
  // An answer that carries the error is the same failure, and the button comes back.
  t = await B.page({ config: config({ 'gscarchive pull': { $value: { error: 'no Google account is connected' } } }) });
  await opened(t, 'searchconsole');
  await t.page.click('[data-garch="sc"]');
  await t.page.waitForFunction(() => /Search Console: no Google/.test(document.getElementById('toast').textContent));
  assert.strictEqual(await t.page.textContent('#toast span'), 'Google Search Console: no Google account is connected');
  await t.page.waitForFunction(() => document.querySelector('[data-garch="sc"]') && !document.querySelector('[data-garch][disabled]'));
  await t.clean();
});

test('Analytics: the period strip, AI sources among the channels, and the organic landing pages by page group led by key events', async () => {
  const t = await B.page({ config: config() });
  await opened(t, 'analytics');
  const strip = await t.page.$$eval('#studio .kstrip .ks', (els) => els.map((e) => { const c = e.cloneNode(true); c.querySelectorAll('.kinfo').forEach((i) => i.remove()); return c.textContent; }));
  assert.deepStrictEqual(strip, ['4,000 +33%Sessions', '1,800 =Organic Sessions', '61% +2%Engagement Rate', '90 -10%Key Events']);
  assert.match(await text(t, '.gnote'), /AI assistants found among the sources: chatgpt\.com\./);
  await t.page.click('[data-gtab="groups"]');
  assert.match(await text(t, '.glead'), /^Blog Posts: 75% of key events/);
  await t.page.click('[data-gtab="landing"]');
  assert.match(await text(t, '#studio .gdata'), /Not Kept for These Months Yet/);
  await t.clean();
});

test('AI Visibility: the sources\' strip, a page blocked for two AI crawlers shows the first and +1, and the readiness signals', async () => {
  const t = await B.page({ config: config() });
  await opened(t, 'aivisibility');
  const rows = await t.page.$$eval('[data-ktbl="gd-ai-pages"] tbody tr', (trs) => trs.map((r) => r.textContent));
  assert.ok(rows[0].indexOf('Blocks GPTBot +1') >= 0, rows[0]);
  assert.ok(rows[1].indexOf('Snippets Restricted') >= 0, rows[1]);
  const sig = await t.page.$$eval('[data-ktbl="gd-ai-ready"] tbody tr td:first-child', (els) => els.map((e) => { const c = e.cloneNode(true); c.querySelectorAll('.kinfo').forEach((i) => i.remove()); return c.textContent; }));
  assert.deepStrictEqual(sig.slice().sort(), ['Content in the HTML, Without JavaScript', 'Indexable', 'Open to ClaudeBot in robots.txt', 'Open to GPTBot in robots.txt', 'Snippets Allowed'].sort());
  await h.shot(t.page, 'aivisibility-light');
  await t.clean();
});

test('a report answered with an error says so with its last line, in place of the busy line', async () => {
  const t = await B.page({ config: config({ 'gscarchive report': { $value: { error: 'Traceback (most recent call last)\nsqlite3.OperationalError: database is locked' } } }) });
  await opened(t, 'searchconsole');
  assert.match(await text(t, '#studio .gdata .kstate'), /^Could Not Read the Months Kept\s*sqlite3\.OperationalError: database is locked$/);
  await t.clean();
});

test('screenshots in the dark: Search Console comparing periods and AI Visibility', async () => {
  const t = await B.page({ config: config(), colorScheme: 'dark' });
  await opened(t, 'searchconsole');
  await h.shot(t.page, 'searchconsole-compare-dark');
  await t.page.evaluate(() => VekraShell.go('aivisibility'));
  await t.page.waitForSelector('[data-ktbl="gd-ai-ready"]');
  await h.shot(t.page, 'aivisibility-dark');
  await t.clean();
});
