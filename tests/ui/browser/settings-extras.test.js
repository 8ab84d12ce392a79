'use strict';
// Settings › Scheduled Crawls and Settings › Branded Report with the fake
// shell: the schedules of every property with their row menu, New Schedule…
// for the chosen property with a way back, and the report's branding per
// property with the defaults as placeholders and a checked brand color.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
const NEXT = Math.floor(new Date('2026-11-02T06:00:00-06:00').getTime() / 1000);
const S1 = { id: 's1', host: 'example.com', kind: 'crawl', every: 'weekly', day: 0, time: '06:00', notify: true, on: true, url: 'https://www.example.com/', next: NEXT };
const S2 = { id: 's2', host: 'example.com', kind: 'cwv', every: 'weekly', day: 2, time: '07:30', notify: true, on: true, url: '', next: NEXT, last: { at: NEXT - 7 * 86400, ok: true } };
function config(extra = {}) {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: h.fixture('crawl-data'), connections: { google: { connected: false }, sites: {}, keys: {}, builtin: ['crux'] } },
    store: { 'issuediff get': h.fixture('issuediff'), 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'notify send': null, 'slots get': { at_once: 2, running: [], free_mb: null },
      'schedule get': { schedules: [S1, S2], agent: { installed: false } }, 'schedule put': { schedules: [S1, { ...S2, on: false }], agent: { installed: true } },
      'crawlsettings get': { properties: {} }, ...(extra.store || {}) },
  };
}
async function start(t, sec) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => loadCrawl(r), RUN);
  await t.page.waitForFunction(() => App.data);
  await t.page.evaluate((s) => VekraSettings.open({ section: s }), sec);
  await t.page.clock.runFor(100);
}
const rows = (t) => t.page.$$eval('#s-panes .schrow', (rs) => rs.map((r) => r.innerText.replace(/\s+/g, ' ').trim()));

test('Scheduled Crawls: every schedule with its texts, the row menu disables one, New Schedule… opens the form with the way back', async () => {
  const t = await B.page({ config: config(), clock: true, clockAt: new Date('2026-10-27T13:33:00-05:00') });
  await start(t, 'Scheduled Crawls');
  await t.page.waitForSelector('#s-panes .schrow');
  const list = await rows(t);
  assert.strictEqual(list.length, 2);
  assert.match(list[0], /^example\.com Full Site Crawl · .*Next: /);
  assert.match(await t.page.innerText('#s-panes'), /The system scheduler is not running on this computer: schedules run while Vekra is open, and a run missed while it was closed runs when it opens\./);
  await h.shot(t.page, 'settings-schedules');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'settings-schedules-dark');
  await t.page.emulateMedia({ colorScheme: 'light' });
  const schedGets = () => t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'schedule' && c.args.action === 'get').length);
  const before = await schedGets();
  await t.page.click('[data-schpmenu="1"]');
  await t.page.click('#kmenu button:has-text("Disable")');
  await t.page.clock.runFor(100);
  const put = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'schedule' && c.args.action === 'put').map((c) => JSON.parse(c.args.input)));
  assert.deepStrictEqual(put.map((r) => [r.id, r.on]), [['s2', false]]);
  // The pane reads its list again once; Home, drawn behind Settings, takes the answer the change carried.
  assert.strictEqual(await schedGets(), before + 1, 'the list is read again after the change, once');
  // The right click opens the same menu.
  await t.page.click('#s-panes .schrow[data-schprow="0"] .sch-t', { button: 'right' });
  assert.deepStrictEqual(await t.page.$$eval('#kmenu .km-i span', (s) => s.map((x) => x.textContent)), ['Run Now…', 'Edit…', 'Disable', 'Delete…']);
  await t.page.keyboard.press('Escape');
  await t.page.click('[data-schpnew]');
  await t.page.clock.runFor(100);
  await t.page.waitForSelector('#sch-time');
  assert.match(await t.page.innerText('#sheet h2'), /example\.com/);
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('sm').classList.contains('on')), false, 'Settings closed');
  await t.page.click('#sheet [data-back]');
  await t.page.clock.runFor(100);
  assert.strictEqual(await t.page.evaluate(() => VekraSettings.section()), 'Scheduled Crawls');
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('sm').classList.contains('on')), true, 'back in Settings');
  await t.clean();
});

test('Branded Report: a property\'s own name over the defaults, an emptied field falls back, a bad color is refused', async () => {
  const t = await B.page({ config: config(), clock: true, storage: { 'vekra-report': JSON.stringify({ agency: 'Green Agency', by: 'Ana' }) } });
  await start(t, 'Branded Report');
  await t.page.waitForSelector('#br-scope');
  assert.strictEqual(await t.page.inputValue('#br-scope'), 'example.com', 'the open crawl\'s property first');
  assert.strictEqual(await t.page.getAttribute('#br-agency', 'placeholder'), 'Green Agency');
  assert.strictEqual(await t.page.inputValue('#br-agency'), '');
  await t.page.fill('#br-agency', 'Blue Agency');
  await t.page.press('#br-agency', 'Tab');
  assert.strictEqual(await t.page.textContent('#toast span'), 'Saved for example.com');
  assert.deepStrictEqual(await t.page.evaluate(() => [VekraExport.brandOf('example.com').agency, VekraExport.brandOf('example.com').by, VekraExport.brandOf('other.example').agency]), ['Blue Agency', 'Ana', 'Green Agency']);
  await t.page.fill('#br-color', '#12345');
  await t.page.press('#br-color', 'Tab');
  assert.strictEqual(await t.page.textContent('#br-colorerr'), 'A brand color is a hex value, for example #2F6FEB');
  await t.page.fill('#br-color', '#2F6FEB');
  await t.page.press('#br-color', 'Tab');
  assert.strictEqual(await t.page.textContent('#br-colorerr'), '');
  assert.strictEqual(await t.page.evaluate(() => VekraExport.brandOf('example.com').color), '#2f6feb');
  await h.shot(t.page, 'settings-brand');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'settings-brand-dark');
  await t.page.emulateMedia({ colorScheme: 'light' });
  await t.page.click('[data-br="reset"]');
  await t.page.clock.runFor(50);
  assert.strictEqual(await t.page.evaluate(() => VekraExport.brandOf('example.com').agency), 'Green Agency');
  await t.page.selectOption('#br-scope', '*');
  await t.page.clock.runFor(50);
  assert.strictEqual(await t.page.inputValue('#br-agency'), 'Green Agency');
  assert.match(await t.page.innerText('#s-panes'), /Used by every property without its own settings\./);
  await t.clean();
});
