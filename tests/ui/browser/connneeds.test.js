'use strict';
// The Connections view's needs strip and its dialog, and the import-by-file
// dialog, with the fake shell: the four buckets count the check table, a
// bucket's dialog lists its checks grouped, largest group first, with the
// connection tags; an import file is read, re-read when its source is chosen,
// imported only when something was found, and then the checks run again.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const FX = h.fixture('connections');
const T0 = Date.parse('2026-10-27T09:00:00-05:00') / 1000;
const RUN = 'acme.example-20261026-0900';
const SITES = [{ host: 'acme.example', crawls: [{ host: 'acme.example', run: RUN, started_at: T0 - 86400, state: 'done', kind: 'crawl', urls: 120, findings: 10, checks: 300, html200: 100 }] }];
const FILE = '/home/ana/Downloads/Pages.csv';
const NOTHING = { file: 'Pages.csv', found: [], tables: [{ table: 'Pages', used: false, why: 'no URL column' }], needs: [], days: null, dates: [], sources: [] };
const FOUND = { file: 'Pages.csv', days: 28, dates: ['2026-09-28', '2026-10-25'], sources: ['gsc'], needs: [],
  found: [{ source: 'gsc', kind: 'page', rows: 1250, what: 'pages with clicks and impressions' }],
  tables: [{ table: 'Pages', used: true, source: 'gsc', rows: 1250, what: 'pages with clicks and impressions', columns: { url: 'Top pages', clicks: 'Clicks', impressions: 'Impressions' } },
    { table: 'Countries', used: false, why: 'Vekra reads pages and queries only' }] };

function config(o = {}) {
  return {
    answers: {
      sites: SITES,
      connections: { $by: 'action', values: { status: FX.status, 'google-properties': FX.props, 'key-test': FX.bingTest } },
      tracker: { $by: 'action', values: { status: FX.jira } },
      export_crawl: FX.places,
    },
    store: { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'crawlsettings get': { properties: {} }, 'chat get': FX.chat,
      'slots get': { at_once: 2, running: [], free_mb: null }, 'schedule get': { running: [], schedules: [] }, 'dataimport get': { ok: true, files: [] },
      'dataimport detect': NOTHING, 'dataimport add': { ok: true, id: 'x', host: 'acme.example', found: FOUND.found, applied: { gsc: 'added' } }, ...(o.store || {}) },
    jobs: { recheck: { answerAfter: 0, events: [{ at: 50, end: { ok: true, result: null } }] } },
    ...(o.rest || {}),
  };
}
async function openConn(t) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded && window.VekraConnections);
  await t.page.evaluate(() => VekraConnections.open({ host: 'acme.example' }));
  await t.page.waitForSelector('#cm.on .csvc[data-svc="google"]');
}
const text = (t, sel) => t.page.evaluate((s) => { const el = document.querySelector(s); return el ? el.innerText.replace(/\s+/g, ' ').trim() : null; }, sel);
// The buckets counted straight from the check table, for comparison: the engine's checks, each by its row
// (a retired identifier the engine still runs by the row of the check it names).
const tally = (t) => t.page.evaluate(() => {
  const out = { crawl: 0, setting: 0, connect: 0, yours: 0, google: 0 };
  for (const id of VEKRA_ENGINE_CHECKS) {
    const row = VEKRA_NEEDS[id] || VEKRA_NEEDS[VEKRA_LIBRARY_ALIASES[id]];
    if (!row) continue;
    const n = row[1];
    const b = ['crawl', 'compare', 'offhost', 'stopped', 'full', 'sitemaps'].includes(n) ? 'crawl'
      : ['google', 'bing', 'clarity', 'dataforseo', 'entities', 'indexnow'].includes(n) ? 'connect' : ['log', 'decision'].includes(n) ? 'yours' : 'setting';
    out[b]++;
    if (n === 'google') out.google++;
  }
  return out;
});

test('the needs strip counts the check table; a bucket opens its checks grouped, largest first, with their tags', async () => {
  const t = await B.page({ config: config(), clock: true });
  await openConn(t);
  const n = await tally(t);
  const cells = await t.page.$$eval('.cneeds .ks', (els) => els.map((e) => [e.querySelector('.ks-v').innerText, e.querySelector('.ks-l').innerText, (e.querySelector('.ks-s') || {}).innerText || '', e.className]));
  assert.deepStrictEqual(cells.map((c) => [c[0], c[1]]), [[String(n.crawl), 'Run From the Crawl Alone'], [String(n.setting), 'Need a Setting or a Local Tool'],
    [String(n.connect), 'Need a Connection'], [String(n.yours), 'Need Your Own File or Configuration']]);
  assert.strictEqual(cells[0][2], 'Nothing to connect or turn on');
  assert.match(cells[1][2], /^\d+ run with your crawl settings now$/);
  // Only Google is connected in the recorded status: some are ready, so the cell warns.
  assert.strictEqual(cells[2][2], n.google + ' ready with your connections');
  assert.match(cells[2][3], /\bwarn\b/);
  assert.strictEqual(cells[3][2], 'Given crawl by crawl');
  await h.shot(t.page, 'connections-needs');

  await t.page.click('.cneeds [data-cneeds="connect"]');
  await t.page.waitForSelector('.cneedsdlg');
  assert.strictEqual(await text(t, '.cneedsdlg .kdlg-t'), n.connect + ' Checks That Need a Connection');
  assert.match(await text(t, '.cneedsdlg .kdlg-b p'), /^These checks read a service you connect/);
  const groups = await t.page.$$eval('.cneedsdlg .cneedgrp', (els) => els.map((e) => [e.querySelector('h3').innerText.replace(/\s+/g, ' ').trim(), e.querySelectorAll('li').length]));
  const sizes = groups.map((g) => g[1]);
  assert.deepStrictEqual(sizes, sizes.slice().sort((a, b) => b - a), 'largest group first');
  assert.strictEqual(groups[0][0], `Google Search Console and Google Analytics 4 ${n.google} Connected`);
  assert.ok(groups.some((g) => /^DataForSEO \d+ Not Connected$/.test(g[0])), groups.map((g) => g[0]).join(' | '));
  const titles = await t.page.$$eval('.cneedsdlg .cneedgrp:first-child li', (els) => els.map((e) => e.childNodes[0].textContent));
  assert.deepStrictEqual(titles, titles.slice().sort(), 'checks by title');
  await h.shot(t.page, 'connections-needs-dialog');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'connections-needs-dialog-dark');
  await t.page.emulateMedia({ colorScheme: 'light' });
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.$('.cneedsdlg'), null);
  assert.ok(await t.page.$('#cm.on'), 'Escape closed only the dialog');

  await t.page.click('.cneeds [data-cneeds="crawl"]');
  assert.strictEqual(await text(t, '.cneedsdlg .kdlg-t'), n.crawl + ' Checks That Run From the Crawl Alone');
  // The crawl bucket groups by category and shows each check's id.
  assert.strictEqual(await t.page.$eval('.cneedsdlg .cneedgrp li small', (e) => Object.prototype.hasOwnProperty.call(VEKRA_NEEDS, e.innerText)), true);
  await t.page.click('.cneedsdlg [data-kclose]');
  await t.clean();
});

test('import by file: nothing found keeps the import off; the source chosen reads it again; importing runs the checks', async () => {
  const t = await B.page({ config: config({ rest: { openPath: FILE } }), clock: true });
  await openConn(t);
  const btn = '.csvc[data-svc="dataimport"] [data-cimport]';
  assert.strictEqual(await t.page.getAttribute(btn, 'title'), 'Open a crawl first', 'no crawl open');
  assert.strictEqual(await t.page.isDisabled(btn), true);
  await t.page.evaluate((r) => { App.run = r; VekraConnections.redraw(); }, RUN);
  await t.page.click(btn);
  await t.page.waitForSelector('.cimpdlg');
  await t.page.clock.runFor(50);
  assert.strictEqual(await text(t, '.cimpdlg .kdlg-t'), 'Import Instead of Connecting');
  assert.match(await text(t, '#c-imp-body'), /no URL column/);
  assert.strictEqual(await t.page.isDisabled('#c-imp-go'), true, 'nothing found: the import stays off');
  const pick = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('dialog.open').map((c) => [c.args.title, c.args.filters[0].extensions.join(',')]));
  assert.deepStrictEqual(pick, [['Export from Search Console, Analytics 4, Bing Webmaster Tools or Microsoft Clarity', 'csv,tsv,txt,xlsx,zip,gz,json']]);

  await t.page.evaluate((f) => { window.__VEKRA_FAKE_CONFIG__.store['dataimport detect'] = f; }, FOUND);
  await t.page.selectOption('#c-imp-src', 'gsc');
  await t.page.clock.runFor(50);
  const detects = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'dataimport' && c.args.action === 'detect').map((c) => [c.args.arg, JSON.parse(c.args.input)]));
  assert.deepStrictEqual(detects, [[FILE, { run: RUN, source: '', traffic: '' }], [FILE, { run: RUN, source: 'gsc', traffic: '' }]]);
  const body = await text(t, '#c-imp-body');
  assert.match(body, /^From Pages\.csv, 28 days, 2026-09-28 to 2026-10-25\. Check what Vekra read before you import\./);
  assert.match(body, /Pages: Google Search Console, 1,250 pages with clicks and impressions Columns read: Top pages, Clicks, Impressions/);
  assert.match(body, /Countries: not used, Vekra reads pages and queries only/);
  assert.match(body, /Vekra will write: 1,250 pages with clicks and impressions \(Google Search Console\)\. Kept for acme\.example and used by its next crawls while that source is not connected\./);
  assert.strictEqual(await t.page.$('#c-imp-traffic'), null, 'no sessions choice without a need');
  assert.strictEqual(await t.page.isDisabled('#c-imp-go'), false);
  await h.shot(t.page, 'connections-import');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'connections-import-dark');
  await t.page.emulateMedia({ colorScheme: 'light' });
  await t.page.click('#c-imp-help');
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('opener.openUrl').map((c) => c.args)), ['https://vekra.app/help/export-files#gsc']);

  await t.page.click('#c-imp-go');
  await t.page.clock.runFor(20);
  assert.strictEqual(await t.page.$('.cimpdlg'), null, 'the dialog closed');
  assert.strictEqual(await t.page.textContent('#toast span'), 'Imported: Google Search Console. Running the checks again.');
  const add = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'dataimport' && c.args.action === 'add').map((c) => [c.args.arg, JSON.parse(c.args.input)]));
  assert.deepStrictEqual(add, [[FILE, { run: RUN, source: 'gsc', traffic: '' }]]);
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job').map((c) => [c.args.kind, c.args.args])), [['recheck', [RUN]]]);
  await t.page.clock.runFor(200);
  const gets = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'dataimport' && c.args.action === 'get').length);
  assert.strictEqual(gets, 2, 'the list of the site is read again');
  await t.clean();
});

test('import by file: a failed import keeps the dialog with its button; a file that needs a traffic choice offers it; a picker failure toasts', async () => {
  const needs = { ...FOUND, needs: [{ table: 'Sessions', need: 'traffic' }] };
  const t = await B.page({ config: config({ rest: { openPath: FILE }, store: { 'dataimport detect': needs, 'dataimport add': { error: 'Error: the crawl database is busy\nthe crawl database is locked' } } }), clock: true });
  await openConn(t);
  await t.page.evaluate((r) => { App.run = r; VekraConnections.redraw(); }, RUN);
  await t.page.click('.csvc[data-svc="dataimport"] [data-cimport]');
  await t.page.clock.runFor(50);
  assert.deepStrictEqual(await t.page.$$eval('#c-imp-traffic option', (o) => o.map((x) => [x.value, x.textContent])),
    [['', 'Choose…'], ['organic', 'Organic Search only (filtered in Analytics)'], ['ai', 'From AI assistants only']]);
  await t.page.selectOption('#c-imp-traffic', 'organic');
  await t.page.clock.runFor(50);
  await t.page.click('#c-imp-go');
  await t.page.clock.runFor(50);
  assert.strictEqual(await t.page.textContent('#toast span'), 'the crawl database is locked');
  assert.strictEqual(await t.page.isDisabled('#c-imp-go'), false, 'the button comes back');
  assert.strictEqual(await t.page.textContent('#c-imp-go'), 'Import and Run the Checks');
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job').length), 0);
  const last = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.action === 'add').map((c) => JSON.parse(c.args.input).traffic));
  assert.deepStrictEqual(last, ['organic']);
  await t.page.click('.cimpdlg [data-kclose]');
  // The shell's picker failing ends the action with a toast.
  await t.page.evaluate(() => { engine.pickFile = () => Promise.reject('Error: the picker is busy\nno window to attach to'); });
  await t.page.click('.csvc[data-svc="dataimport"] [data-cimport]');
  await t.page.clock.runFor(20);
  assert.strictEqual(await t.page.textContent('#toast span'), 'Choosing the file failed: no window to attach to');
  assert.strictEqual(await t.page.$('.cimpdlg'), null);
  await t.clean();
});
