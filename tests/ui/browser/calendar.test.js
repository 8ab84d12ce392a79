'use strict';
// The Schedule screen with the fake shell: the crawl chips' tones, the day
// pane's crawl and archive rows with their menus, and the Schedules list.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const at = (iso) => Math.floor(new Date(iso).getTime() / 1000);
// A complete crawl whose record carries no state, one that fetched nothing and
// a failed Search Console archive run, all in October 2026.
const SITES = [{ host: 'example.com', crawls: [
  { run: 'example.com-20261020-0930', host: 'example.com', label: 'Vekra crawl of Oct 20', started_at: at('2026-10-20T09:30:00-05:00'), urls: 120, findings: 37, left: 0 },
  { run: 'example.com-20261021-0930', host: 'example.com', label: 'Vekra crawl of Oct 21', state: 'empty', started_at: at('2026-10-21T09:30:00-05:00'), urls: 0, left: 0 },
] }];
const GSC = { id: 'g1', host: 'example.com', kind: 'gsc', every: 'monthly', day: 22, time: '06:00', on: true, notify: true,
  next: at('2026-11-22T06:00:00-06:00'), last: { at: at('2026-10-22T06:00:00-05:00'), ok: false, error: 'quota exceeded' } };
function config() {
  return { answers: { sites: SITES }, store: { 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true },
    'schedule get': { schedules: [GSC], running: [], agent: { installed: true } } } };
}
async function menuItems(t) {
  await t.page.waitForSelector('#kmenu');
  return t.page.$$eval('#kmenu .km-i', (els) => els.map((e) => e.querySelector('span').textContent));
}

test('Schedule: a crawl with no state is not drawn as bad, the day pane\'s rows carry their menus, the Schedules list shows the kind mark', async () => {
  const t = await B.page({ config: config(), clock: true });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate(() => VekraShell.go('calendar'));
  await t.page.waitForSelector('[data-callist="schedules"]');
  const tone = (run) => t.page.getAttribute('.cal-chip[data-calrun="' + run + '"]', 'class');
  assert.doesNotMatch(await tone('example.com-20261020-0930'), /\bbad\b/, 'a record without a state is a complete crawl');
  assert.match(await tone('example.com-20261021-0930'), /\bbad\b/, 'no URL fetched is bad');

  await t.page.click('[data-calday="2026-10-20"]');
  assert.match(await t.page.textContent('#cal-dpane'), /Crawls.*Full Site Crawl · 120 URLs · 37 flags.*Open/s);
  await t.page.click('#cal-dpane [data-calcmenu]');
  assert.deepStrictEqual(await menuItems(t), ['Open', 'Open Property']);
  await t.page.keyboard.press('Escape');
  await t.page.click('#cal-dpane [data-calcrawl]', { button: 'right' });
  assert.deepStrictEqual(await menuItems(t), ['Open', 'Open Property'], 'a right-click opens the same menu');
  await t.page.click('#kmenu .km-i:has-text("Open Property")');
  await t.page.waitForFunction(() => App.section !== 'calendar');

  await t.page.evaluate(() => VekraShell.go('calendar'));
  await t.page.click('[data-calday="2026-10-22"]');
  assert.match(await t.page.textContent('#cal-dpane'), /Scheduled Runs With No Crawl.*Google Search Console Archive · Failed: quota exceeded/s);
  await t.page.click('#cal-dpane [data-calsched] [data-calmenu]');
  assert.deepStrictEqual(await menuItems(t), ['Edit Schedule…', 'Start Now…', 'Open Property', 'Delete Schedule…']);
  await t.page.keyboard.press('Escape');

  await t.page.click('[data-callist="schedules"]');
  await t.page.waitForSelector('#callist tbody tr');
  const cells = await t.page.$$eval('#callist tbody tr td', (els) => els.map((e) => ({ text: e.textContent, svg: !!e.querySelector('.kkind svg'), title: e.getAttribute('title') })));
  assert.strictEqual(cells[1].text, 'Google Search Console Archive');
  assert.ok(cells[1].svg, 'the Type column is the kind mark');
  assert.match(cells[4].text, /^Failed /);
  assert.strictEqual(cells[4].title, 'quota exceeded', 'the error is the Latest Run\'s title');
  await t.clean();
});
