'use strict';
// Words the screens build from counts and answers: a count of one takes the
// singular, a transfer error reads as what it means for the user, a kit
// dialog keeps its width rule, and the sidebar's counts follow its watch
// without a redraw.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
const T0 = Date.parse('2026-10-27T09:00:00-05:00') / 1000;
const ONE = [{ host: 'solo.example', crawls: [{ host: 'solo.example', run: 'solo.example-20261027-0900', started_at: T0, state: 'done', kind: 'crawl', urls: 10, findings: 1, flagged: 1, checks: 30, html200: 9 }] }];
function config(o = {}) {
  return {
    version: '0.1.0',
    answers: { sites: o.sites || h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data') } },
      update_check: o.update || { available: false, current: '0.1.0' } },
    store: { 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'schedule get': { schedules: [], running: [] }, 'slots get': { at_once: 2, running: [], free_mb: null },
      'crawlsettings get': { properties: {} }, 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'cloudflare status': { set: false } },
  };
}
async function booted(o) {
  const t = await B.page({ config: config(o) });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  return t;
}

test('a count of one is singular: Home\'s crawls, the calendar\'s crawls of the month', async () => {
  const t = await booted({ sites: ONE });
  await t.page.evaluate(() => VekraShell.go('home'));
  await t.page.waitForSelector('.hm-strip');
  const strip = await t.page.innerText('.hm-strip');
  assert.match(strip, /\b1\s+Crawl\b/);
  assert.doesNotMatch(strip, /\b1\s+Crawls\b/);
  await t.page.evaluate(() => VekraShell.go('calendar'));
  await t.page.waitForSelector('[data-callist="crawls"]');
  const month = await t.page.innerText('[data-callist="crawls"]');
  assert.doesNotMatch(month, /\b1\s+Crawls\b/, month);
  await t.clean();
});

test('a failed update check says what it means and what to do, not the transfer\'s own words; any other reason stands as it is', async () => {
  const cases = [
    ['Could not resolve host: account.vekra.app', /^Update check failed: the update service could not be reached; check the internet connection, then try Check Now again$/],
    ['Failed to connect to account.vekra.app port 443 after 3 ms: Connection refused', /^Update check failed: the update service could not be reached; check the internet connection/],
    ['The update service answered 503.', /^Update check failed: The update service answered 503$/],
  ];
  // The shell refuses with the error, or the engine answers with it as said; either way the toast and
  // the Settings row say the same.
  for (const [said, want] of cases) {
    for (const update of [{ error: said }, { available: false, current: '0.1.0', said }]) {
      const t = await booted({ update });
      await t.page.evaluate(() => VekraUpdate.check());
      await t.page.waitForFunction(() => /Update check failed/.test(document.getElementById('toast').textContent));
      assert.match(await t.page.textContent('#toast span'), want, said);
      await t.page.evaluate(() => VekraSettings.open({ section: 'General' }));
      await t.page.waitForFunction(() => /Update check failed/.test(document.getElementById('ssheet').textContent));
      const row = await t.page.evaluate(() => /Update check failed: [^.]*\./.exec(document.getElementById('ssheet').textContent)[0]);
      assert.match(row.replace(/\.$/, ''), want, said + ' in Settings');
      await t.clean();
    }
  }
});

test('a kit dialog is min(520 px, 94% of the window) wide, its padding inside', async () => {
  for (const [w, want] of [[1440, 520], [1024, 520]]) {
    const t = await booted();
    await t.page.setViewportSize({ width: w, height: 800 });
    await t.page.evaluate(() => K.dialog({ title: 'Width', body: '<p>x</p>' }));
    await t.page.waitForSelector('.kdlg-box');
    const box = await t.page.$eval('.kdlg-box', (e) => e.getBoundingClientRect().width);
    assert.ok(Math.abs(box - want) < 1, w + ': ' + box);
    await t.clean();
  }
});

test('the sidebar\'s count of running work follows its 300 ms watch when the count changes without a redraw', async () => {
  const t = await B.page({ config: config(), clock: true });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.clock.runFor(1000);
  const before = await t.page.innerText('#nav');
  await t.page.evaluate(() => { App.lives.push({ url: 'https://example.com/', run: 'example.com-20261027-1300', state: 'crawling', done: 1, of: 9 }); });
  await t.page.clock.runFor(350);
  assert.notStrictEqual(await t.page.innerText('#nav'), before);
  await t.clean();
});

test('a tool screen\'s crawl line keeps its Overview button apart from the crawl\'s words', async () => {
  const t = await booted();
  await t.page.evaluate((r) => { loadCrawl(r); }, RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  await t.page.evaluate(() => VekraShell.go('structure'));
  await t.page.waitForSelector('.kcrawlline [data-go="overview"]');
  const gap = await t.page.$eval('.kcrawlline', (line) => {
    const b = line.querySelector('[data-go="overview"]');
    const text = b.previousSibling;
    const r = document.createRange();
    r.selectNodeContents(text);
    const rects = r.getClientRects();
    return b.getBoundingClientRect().left - rects[rects.length - 1].right;
  });
  assert.ok(gap >= 6, 'gap ' + gap);
  await t.clean();
});
