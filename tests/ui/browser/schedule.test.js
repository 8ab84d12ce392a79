'use strict';
// The schedule dialog with the fake shell: a weekly schedule saved from the
// remembered crawl options lists "Next: <date time>"; a second one of the
// same time is refused; an archive opens as monthly on day 3; while a
// replayed crawl runs, the menu-bar text changes each second.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
const NEXT = Math.floor(new Date('2026-11-02T06:00:00-06:00').getTime() / 1000);
const SAVED = { id: 's1', host: 'example.com', kind: 'crawl', every: 'weekly', day: 0, time: '06:00', notify: true, on: true, url: 'https://www.example.com/', next: NEXT };
function config(extra = {}) {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: h.fixture('crawl-data'), connections: { google: { connected: false }, sites: {}, keys: {}, builtin: ['crux'] } },
    store: { 'issuediff get': h.fixture('issuediff'), 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'notify send': null,
      'schedule get': { schedules: [], agent: { installed: true } }, 'schedule put': { schedules: [SAVED], agent: { installed: true } }, ...(extra.store || {}) },
    jobs: extra.jobs,
  };
}
const OPTS = JSON.stringify({ url: 'https://www.example.com/', rps: 4, max: 500, sample: 30, scope: { include: ['/blog/'] }, at: 1 });

test('a weekly schedule saved in the dialog: its args from the remembered options, then "Next: <date time>"; the same schedule again is refused', async () => {
  const t = await B.page({ config: config(), storage: { 'vekra-crawlopts:example.com': OPTS }, clock: true, clockAt: new Date('2026-10-26T05:59:00-05:00') });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => loadCrawl(r), RUN);
  await t.page.waitForFunction(() => App.data);
  await t.page.evaluate(() => VekraSchedule.open('example.com'));
  await t.page.waitForSelector('#sch-time');
  assert.match(await t.page.innerText('#sheet h2'), /^Schedule Crawl of example\.com$/);
  assert.match(await t.page.innerText('#sch-first'), /^First run: Monday, Oct 26.*6:00/);
  assert.match(await t.page.innerText('#sch-each'), /URLs a run .*About 4 runs a month/);
  await h.shot(t.page, 'schedule-light');
  await t.page.click('[data-schsave]');
  await t.page.waitForSelector('.schlist .schrow');
  const put = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'schedule' && c.args.action === 'put').map((c) => JSON.parse(c.args.input)));
  assert.strictEqual(put.length, 1);
  assert.deepStrictEqual([put[0].every, put[0].day, put[0].time, put[0].kind, put[0].url], ['weekly', 0, '06:00', 'crawl', 'https://www.example.com/']);
  assert.deepStrictEqual(put[0].args.slice(0, 5), ['https://www.example.com/', '--rps', '4', '--max', '500']);
  assert.ok(put[0].args.includes('--include') && !put[0].args.includes('--sample'), put[0].args.join(' '));
  assert.match(await t.page.innerText('.schlist'), /Full Site Crawl · Every Monday at .*Enabled No Runs Yet\s+Next: /);
  await t.page.click('[data-schnew]');
  await t.page.click('[data-schsave]');
  assert.match(await t.page.innerText('#sch-err'), /^This schedule already exists: Every Monday at /);
  await t.clean();
});

// The property's level in New Crawl, with the switches it keeps from an earlier setup: a schedule saved
// in the dialog crawls as the property's Re-Crawl does.
test('a schedule saved in the dialog crawls at the property\'s level: Crawl Only sends no rendering, Lighthouse or external links, Full Audit all three', async () => {
  const LAST = JSON.stringify({ url: 'https://www.example.com/', rps: 2, max: 0, render: 'g5', external: true, lighthouse: true, at: 1 });
  const cases = [
    { name: 'Crawl Only with the switches on', setup: { level: 'crawl', reader: 'render', renderHow: '100', external: true, lighthouse: true }, want: [] },
    { name: 'a kept setup without a level', setup: { reader: 'render', renderHow: '100' }, want: [] },
    { name: 'Site Audit with rendering and Lighthouse', setup: { level: 'audit', reader: 'render', renderHow: '100', external: false, lighthouse: true }, want: ['--render', 'g5', '--lighthouse'] },
    { name: 'Full Audit with the switches off', setup: { level: 'full', reader: 'html', external: false, lighthouse: false }, want: ['--render', 'all', '--external', '--lighthouse'] },
  ];
  for (const c of cases) {
    const t = await B.page({ config: config(), storage: { 'vekra-crawlopts:example.com': LAST, 'vekra-setup:example.com': JSON.stringify(c.setup) } });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => App.loaded);
    await t.page.evaluate(() => VekraSchedule.open('example.com'));
    await t.page.waitForSelector('#sch-time');
    await t.page.click('[data-schsave]');
    await t.page.waitForSelector('.schlist .schrow');
    const args = await t.page.evaluate(() => JSON.parse(window.__VEKRA_FAKE__.calls('store').filter((x) => x.args.cmd === 'schedule' && x.args.action === 'put').pop().args.input).args);
    assert.deepStrictEqual(args.filter((a, i) => /^--(render|external|lighthouse)$/.test(a) || args[i - 1] === '--render'), c.want, c.name + ': ' + args.join(' '));
    await t.clean();
  }
});

test('dark, a Search Console archive opened weekly is shown as monthly on day 3, and not connected keeps Save off', async () => {
  const t = await B.page({ colorScheme: 'dark', config: config() });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate(() => VekraSchedule.open({ host: 'example.com', kind: 'gsc', every: 'weekly', day: 0, time: '06:00' }));
  await t.page.waitForSelector('#sch-day');
  assert.strictEqual(await t.page.$eval('#sch-day', (e) => e.value), '3');
  assert.match(await t.page.innerText('.schform'), /Google Search Console is not connected for this property\.[\s\S]*Monthly/);
  assert.strictEqual(await t.page.isDisabled('[data-schsave]'), true);
  await h.shot(t.page, 'schedule-dark');
  await t.clean();
});

test('while a replayed crawl runs the menu-bar text changes each second; the crawl end sends no notice with the window focused and no sound', async () => {
  const events = [{ at: 10, line: '@STEP crawl 1/4 Fetching' }];
  for (let i = 1; i <= 4; i++) events.push({ at: i * 1000, line: '@URL\t200\thttps://www.example.com/p' + i + '\t1000\t20\ttext/html\t' + i });
  events.push({ at: 6000, end: { ok: true, result: { run: 'example.com-20261027-1333', urls: 4 } } });
  const t = await B.page({ config: config({ jobs: { crawl: { answerAfter: 0, events } } }), clock: true });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate(() => { VekraWizard.opts = { url: 'https://www.example.com/', rps: 2, max: 20 }; launchCrawl({}); });
  await t.page.waitForFunction(() => App.lives.length === 1);
  const mem = await t.page.evaluate(() => JSON.parse(localStorage.getItem('vekra-crawlopts:example.com')));
  assert.deepStrictEqual([mem.url, mem.rps, mem.max, typeof mem.at], ['https://www.example.com/', 2, 20, 'number'], 'the options of the last crawl start are remembered');
  const texts = [];
  for (let i = 0; i < 4; i++) {
    await t.page.clock.runFor(1000);
    texts.push(await t.page.evaluate(() => { const c = window.__VEKRA_FAKE__.calls('menubar'); return c.length ? c[c.length - 1].args.line2 : ''; }));
  }
  assert.strictEqual(new Set(texts).size, 4, texts.join(' | '));
  assert.ok(texts.every((x) => / URLs · \d+ s$/.test(x)), texts.join(' | '));
  await t.page.clock.runFor(3000);
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'notify').length), 0);
  await t.clean();
});

test('a schedule the system scheduler did not start: one sentence, "Not Started" rather than "Enabled", no success toast; the Schedule screen shows it at once, with a swatch by each legend entry', async () => {
  const WHY = "your user's systemd service manager is not running; log in to a desktop session, then save the schedule again";
  const t = await B.page({ config: config({ store: { 'schedule put': { schedules: [SAVED], agent: { installed: false, error: WHY } } } }), storage: { 'vekra-crawlopts:example.com': OPTS },
    clock: true, clockAt: new Date('2026-10-26T05:59:00-05:00') });
  await t.page.setViewportSize({ width: 1024, height: 700 });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => loadCrawl(r), RUN);
  await t.page.waitForFunction(() => App.data);
  await t.page.evaluate(() => VekraShell.go('calendar'));
  await t.page.waitForFunction(() => /0\s*Schedules/.test(document.querySelector('.cal-strip').innerText));
  // The legend: every entry has a swatch of its own look.
  const legend = await t.page.$$eval('.cal-legend li', (lis) => lis.map((li) => {
    const sw = li.querySelector('.cal-sw');
    if (!sw) return { text: li.innerText, sw: null };
    const c = getComputedStyle(sw), r = sw.getBoundingClientRect();
    return { text: li.innerText, sw: [c.backgroundColor, c.borderTopStyle, c.borderTopColor, c.opacity].join(' '), w: r.width, h: r.height };
  }));
  assert.strictEqual(legend.length, 8);
  for (const l of legend) { assert.ok(l.sw, 'a swatch by ' + l.text); assert.ok(l.w >= 8 && l.h >= 6, l.text + ' ' + l.w + 'x' + l.h); }
  assert.strictEqual(new Set(legend.map((l) => l.sw)).size, 8, legend.map((l) => l.text + ': ' + l.sw).join(' | '));
  await t.page.click('[data-cal="new"]');
  await t.page.waitForSelector('[data-schsave]');
  await t.page.click('[data-schsave]');
  await t.page.waitForSelector('.schlist .schrow');
  const row = await t.page.innerText('.schlist .schrow');
  assert.doesNotMatch(row, /Enabled/);
  assert.match(row, /Not Started/);
  const said = await t.page.innerText('#sch-agent');
  assert.strictEqual(said, 'The system did not start the scheduler: ' + WHY + '.');
  assert.strictEqual((said.match(/\.(\s|$)/g) || []).length, 1, 'one sentence');
  assert.strictEqual(await t.page.evaluate(() => !!document.querySelector('#toast') && /Scheduled:/.test(document.querySelector('#toast').innerText)), false, 'no toast says it is scheduled');
  await h.shot(t.page, 'schedule-not-started');
  await t.page.click('#sch-x');
  // The screen behind shows the saved schedule without waiting for its cache, and says it did not start.
  const strip = await t.page.innerText('.cal-strip');
  assert.match(strip, /1\s*Schedule of This Property/);
  assert.doesNotMatch(strip, /None Enabled/);
  assert.strictEqual(await t.page.innerText('#cal-agent'), 'The system did not start the scheduler: ' + WHY + '.');
  await t.page.click('[data-callist="schedules"]');
  assert.match(await t.page.innerText('#callist'), /Not Started/);
  await h.shot(t.page, 'schedule-screen-not-started');
  await t.clean();
});

test('the schedule sheet says when a schedule runs as the system scheduler stands: closed or not only with it running', async () => {
  const WHY = 'systemd is not on this PC: Vekra runs the due crawls while it is open';
  const cases = [
    { name: 'the timer runs', agent: { installed: true }, said: /Runs even when Vekra is closed\. If this computer is asleep, it runs on wake\./ },
    { name: 'no system timer', agent: { installed: false, error: WHY }, said: /Runs while Vekra is open: the system scheduler is not running on this computer\./ },
  ];
  for (const c of cases) {
    const t = await B.page({ config: config({ store: { 'schedule get': { schedules: [], agent: c.agent } } }), storage: { 'vekra-crawlopts:example.com': OPTS },
      clock: true, clockAt: new Date('2026-10-26T05:59:00-05:00') });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => App.loaded);
    await t.page.evaluate((r) => loadCrawl(r), RUN);
    await t.page.waitForFunction(() => App.data);
    await t.page.evaluate(() => VekraShell.go('calendar'));
    await t.page.waitForSelector('[data-cal="new"]');
    await t.page.click('[data-cal="new"]');
    await t.page.waitForSelector('.schform .sshelp');
    const help = await t.page.innerText('.schform .sshelp');
    assert.match(help, c.said, c.name);
    if (c.agent.error) assert.doesNotMatch(help, /even when Vekra is closed/, c.name);
    await t.clean();
  }
});

test('the Crawl menu of an open crawl offers "New Schedule…" and "Crawl Settings of This Property…" before its delete group; New Schedule… opens the dialog for the host', async () => {
  const t = await B.page({ config: config() });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => loadCrawl(r), RUN);
  await t.page.waitForFunction(() => App.data);
  await t.page.click('#b-recrawl');
  await t.page.waitForSelector('#kmenu');
  const items = await t.page.$$eval('#kmenu .km-i > span', (s) => s.map((x) => x.textContent));
  const at = (l) => items.indexOf(l);
  assert.ok(at('New Schedule…') > 0 && at('Crawl Settings of This Property…') === at('New Schedule…') + 1, items.join(' | '));
  assert.ok(at('Crawl Settings of This Property…') < at('Delete This Crawl…'), items.join(' | '));
  await t.page.click('#kmenu [data-rcsched]');
  assert.strictEqual(await t.page.$('#kmenu'), null, 'the menu closes');
  await t.page.waitForSelector('#sheet h2');
  assert.match(await t.page.innerText('#sheet h2'), /^Schedule Crawl of example\.com$/);
  await t.clean();
});
