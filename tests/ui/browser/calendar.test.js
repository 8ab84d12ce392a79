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
  { run: 'example.com-20261020-0930', host: 'example.com', label: 'Vekra crawl of Oct 20', started_at: at('2026-10-20T09:30:00-05:00'), urls: 120, findings: 37, checks: 300, left: 0 },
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

// A crawl running in this window, in the Schedule screen's Crawls list and its day pane: each counts the
// URLs its live record has fetched (the count the live screens show; the crawl list's figure was read when
// it began) and gives its flags after the end, as Home does; the list follows the count each second.
// Started again in this window, a crawl the list read as interrupted, or as stopped with the checks of its
// first part, counts alike. After the end both show the crawl list read then.
const NOW_RUN = 'example.com-20261027-1330';
const LIVE_CASES = [
  { name: 'running', entry: { state: 'running', urls: 24, findings: null } },
  { name: 'resumed after an interruption', entry: { state: 'interrupted', urls: 24, left: 100, findings: null }, resumed: true },
  { name: 'resumed after a stop with its checks run', entry: { state: 'stopped', urls: 24, left: 100, findings: 5, checks: 300 }, resumed: true },
];
for (const c of LIVE_CASES) {
  test(`Schedule: a crawl ${c.name} in this window counts its live URLs in the Crawls list and the day pane, follows them, and its flags after the end`, async () => {
    const now = { run: NOW_RUN, host: 'example.com', label: 'Vekra crawl of Oct 27', started_at: at('2026-10-27T13:30:00-05:00'), kind: 'crawl', ...c.entry };
    const withCrawl = (x) => [{ ...SITES[0], crawls: [x, ...SITES[0].crawls] }];
    const cfg = config();
    cfg.answers.sites = withCrawl(now);
    const t = await B.page({ config: cfg, clock: true });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => window.App && App.loaded);
    await t.page.evaluate(([r, resumed]) => {
      window.__rec = newLive({ url: 'https://example.com/', run: r, ...(resumed ? { kind: 'resume', urls: 24 } : {}) });
      startLive(window.__rec, { focus: false }, (lines, onId) => { onId(21); return new Promise((ok) => { window.__end = ok; }); });
      window.__rec.fetched = 75; window.__rec.queued = 25;
      VekraShell.go('calendar');
    }, [NOW_RUN, !!c.resumed]);
    await t.page.clock.runFor(50);
    await t.page.click('[data-calday="2026-10-27"]');
    const pane = () => t.page.textContent(`#cal-dpane [data-calcrawl="${NOW_RUN}"] small`);
    // The URLs and Flags cells of the crawl's row in the Crawls list.
    const listed = async () => {
      await t.page.waitForSelector('#callist tbody tr');
      return t.page.evaluate((started) => {
        const heads = [...document.querySelectorAll('#callist thead th')].map((th) => th.textContent.replace(/i$/, '').trim());
        const tr = [...document.querySelectorAll('#callist tbody tr')].find((r) => r.cells[0].textContent === K.dt(started));
        return { urls: tr.cells[heads.indexOf('URLs')].textContent, flags: tr.cells[heads.indexOf('Flags')].textContent };
      }, now.started_at);
    };
    assert.strictEqual(await pane(), 'Full Site Crawl · 75 URLs · After the Crawl Ends', 'the day pane while it runs');
    await t.page.click('[data-callist="crawls"]');
    assert.deepStrictEqual(await listed(), { urls: '75', flags: 'After the Crawl Ends' }, 'the Crawls list while it runs');
    await t.page.evaluate(() => { window.__rec.fetched = 1180; window.__rec.queued = 20; });
    await t.page.clock.runFor(1000);
    assert.deepStrictEqual(await listed(), { urls: '1,180', flags: 'After the Crawl Ends' }, 'the Crawls list follows the crawl');
    assert.strictEqual(await pane(), 'Full Site Crawl · 1,180 URLs · After the Crawl Ends', 'so does the day pane');
    await t.page.click('#callist [data-kclose]');
    // It ends: the crawl list read after the end is what both show.
    const done = withCrawl({ ...now, state: 'done', urls: 1200, left: 0, findings: 30, flagged: 5, checks: 300 });
    await t.page.evaluate((s) => { window.__VEKRA_FAKE_CONFIG__.answers.sites = s; window.__end({ ok: true }); }, done);
    await t.page.clock.runFor(2000);
    await t.page.waitForFunction(() => !(App.lives || []).some((r) => !r.ended));
    await t.page.evaluate(() => VekraShell.go('calendar'));
    await t.page.clock.runFor(50);
    await t.page.click('[data-calday="2026-10-27"]');
    assert.strictEqual(await pane(), 'Full Site Crawl · 1,200 URLs · 30 flags', 'the day pane after the end');
    await t.page.click('[data-callist="crawls"]');
    assert.deepStrictEqual(await listed(), { urls: '1,200', flags: '30' }, 'the Crawls list after the end');
    await t.clean();
  });
}
