'use strict';
// The job runner and the running crawls in the page, with the fake shell
// replaying recorded answers: the job panel of a check re-run, what a job of
// the open crawl reloads, the status bar after a failed crawl, what the pet
// hears when a crawl ends, the run buttons, the log view, the live table and
// the saving dialog. Timers run on the page clock.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100', BLOCKED = 'example.com-20261025-0800', IMPORT = 'shop.example.org-import-1';
function config(extra = {}) {
  return {
    answers: {
      sites: extra.sites || h.fixture('audit-sites'),
      crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data'), [BLOCKED]: h.fixture('crawl-data-blocked'), [IMPORT]: h.fixture('crawl-data-import') } },
      chrome: { installed: true },
    },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true },
      'follow get': { shares: [] }, 'follow tick': { shares: [] }, ...(extra.store || {}) },
    ...(extra.more || {}),
  };
}
async function boot(t) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
}
async function opened(t, run) {
  await boot(t);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('overview'); }, run);
  await t.page.waitForFunction((r) => App.data && App.run === r, run);
}
const text = (t, sel) => t.page.evaluate((s) => { const el = document.querySelector(s); return el ? el.innerText.replace(/\s+/g, ' ').trim() : null; }, sel);

test('a check re-run: Open and Share Progress in its panel, the crawl\'s tag and Crawl Steps say so at once and count along, the left figure explained; the moving parts stop at the end', async () => {
  const sites = h.fixture('audit-sites');
  sites[0].crawls[0].steps = { pd: 30, rd: 4 };
  const chk = (o) => ({ line: '@CHK\t' + JSON.stringify(o) });
  const events = [{ at: 50, ...chk({ st: 'prep', prep: [1, 29], tree: { Content: { page_signals: 12 } } }) }, { at: 9000, ...chk({ st: 'pages', p: [5, 30] }) },
    { at: 20000, end: { ok: true, result: {} } }];
  const t = await B.page({ config: config({ sites, more: { jobs: { recheck: { answerAfter: 5, events } } } }), clock: true });
  await opened(t, RUN);
  await t.page.evaluate((r) => { recheckCrawl(r); }, RUN);
  assert.deepStrictEqual(await t.page.$$eval('#job .btn', (b) => b.map((x) => x.textContent)), ['Open example.com', 'Share Progress…']);
  assert.strictEqual(await text(t, '#crumb .ktag'), 'Running the Checks', 'the crawl\'s tag says so as the job starts');
  await t.page.click('#job [data-j="share"]');
  await t.page.waitForSelector('.kdlg .kdlg-t');
  assert.match(await text(t, '.kdlg .kdlg-t'), /^(Share the Progress of example\.com|Sign In to Share)$/, 'Share Progress shares the run being checked');
  await t.page.keyboard.press('Escape');
  await t.page.clock.runFor(100);
  const steps = () => text(t, '.crawlsteps li[data-vs="checks"] .vs-l');
  assert.strictEqual(await steps(), 'Preparing the checks: 1 of 29 parts ready');
  assert.ok(await t.page.$('#j-chk .kinfo[data-info="jobLeft"]'), 'the left figure has its explanation');
  await t.page.clock.runFor(9000);
  assert.strictEqual(await steps(), '5 of 30 URLs checked');
  assert.match(await text(t, '#j-chk'), /^25 URLs left to check/);
  await t.page.evaluate(() => { App.jobL.chk = { st: 'prep', prep: [2, 29] }; drawJobChecks(); });
  await t.page.clock.runFor(6000);
  assert.ok(await t.page.$('#j-now') && await t.page.$('#j-chk .kbar.busy'), 'a part that lasts: its line and the busy bar');
  await t.page.clock.runFor(6000);
  await t.page.waitForFunction(() => !App.busy);
  assert.match(await text(t, '#j-step'), /^Checks run again in \d+ seconds\. Close$/);
  assert.deepStrictEqual(await t.page.evaluate(() => [!!document.querySelector('#job [data-j="share"]'), !!document.getElementById('j-now'), !!document.querySelector('#j-chk .kbar.busy')]),
    [false, false, false], 'Share Progress, the part line and the busy bar end with the job');
  await t.clean();
});

test('a job of the open crawl reloads the crawl open at its end: a crawl opened meanwhile stays on screen', async () => {
  const t = await B.page({ config: config({ more: { jobs: { aireview: { answerAfter: 5, events: [{ at: 5000, end: { ok: true, result: {} } }] } } } }), clock: true });
  await opened(t, RUN);
  await t.page.evaluate((r) => { run('aireview', 'AI review', (lines) => engine.aiReview(r, lines)); }, RUN);
  await t.page.evaluate((r) => { loadCrawl(r); }, IMPORT);
  await t.page.waitForFunction((r) => App.data && App.run === r, IMPORT);
  await t.page.clock.runFor(6000);
  await t.page.waitForFunction(() => !App.busy);
  await t.page.waitForFunction(() => App.data);
  assert.strictEqual(await t.page.evaluate(() => App.run), IMPORT);
  assert.match(await text(t, '#j-step'), /^AI review done in \d+ seconds\./);
  await t.clean();
});

test('a crawl refused with none on screen leaves the status bar on Not Started until another job runs', async () => {
  const t = await B.page({ config: config({ more: { refuseKinds: ['crawl'], jobs: { import: { answerAfter: 5, events: [{ at: 3000, end: { ok: true, result: { run: IMPORT } } }] } } } }), clock: true });
  await boot(t);
  await t.page.evaluate(() => { startLive(newLive({ url: 'https://www.a-site.com/' }), { focus: true }, (lines, onId) => engine.crawl({ url: 'https://www.a-site.com/' }, lines, onId)); });
  await t.page.waitForFunction(() => App.lives.length === 0 && !document.getElementById('crawlend').hidden);
  await t.page.clock.runFor(3000);
  assert.deepStrictEqual(await t.page.evaluate(() => [$('st-mode').textContent, $('st-text').textContent]), ['Not Started', '']);
  await t.page.evaluate(() => { run('import', 'Importing', (lines) => engine.importCrawl({ file: '/tmp/x.csv' }, lines)); });
  assert.strictEqual(await t.page.textContent('#st-mode'), 'Importing');
  await t.page.clock.runFor(4000);
  await t.page.waitForFunction(() => !App.busy);
  assert.strictEqual(await t.page.textContent('#st-mode'), 'Idle');
  await t.clean();
});

test('a crawl\'s end tells the pet its Must Fix count and the count before as the Overview counts them, a blocked crawl as blocked; IndexNow follows in the good tone', async () => {
  // The comparison names the checks that were Must Fix in the crawl before.
  const diff = { ...h.fixture('issuediff'), was_fix: ['IN-001B', 'ON-037'] };
  const t = await B.page({ config: config({ store: { 'issuediff get': diff } }), clock: true });
  await boot(t);
  await t.page.evaluate(() => { window.__pet = []; VekraPets.event = (e) => { window.__pet.push(e); return true; }; });
  const crawl = (run, result) => t.page.evaluate(([r, res]) => {
    startLive(newLive({ url: 'https://www.example.com/' }), { focus: true }, (lines, onId) => { onId(7); lines('@RUN\t' + r); return Promise.resolve({ ok: true, result: res }); });
  }, [run, result]);
  await crawl(RUN, { run: RUN, indexnow: { state: 'sent', sent: 12 } });
  await t.page.waitForFunction(() => window.__pet.length === 1);
  await t.page.waitForFunction(() => App.diff && document.querySelector('#studio .band'));
  const band = await t.page.evaluate(() => {
    const box = [...document.querySelectorAll('#studio .band .bt')].find((b) => /Must Fix/.test(b.querySelector('.bt-l').textContent));
    return { now: Number(box.querySelector('.bt-v').firstChild.textContent.replace(/\D/g, '')), before: Number((box.querySelector('.kpill') || {}).title.replace(/^(\d+).*/s, '$1')) };
  });
  const pet = await t.page.evaluate(() => window.__pet[0]);
  assert.deepStrictEqual([pet.kind, pet.run, pet.fix, pet.prevFix], ['done', RUN, band.now, band.before]);
  await t.page.clock.runFor(8300);
  assert.deepStrictEqual(await t.page.evaluate(() => [$('toast').textContent, $('toast').classList.contains('ok')]), ['IndexNow: 12 changed or new HTML pages sent.', true]);
  await t.page.evaluate(() => { App.run = null; App.data = null; });
  await crawl(BLOCKED, { run: BLOCKED });
  await t.page.waitForFunction(() => window.__pet.length === 2);
  assert.deepStrictEqual(await t.page.evaluate(() => window.__pet[1]), { kind: 'blocked', host: 'example.com', run: BLOCKED, status: 403 });
  await t.clean();
});

test('the run buttons: Pause and Resume carry their icons, the view title\'s tag follows the crawl\'s state; a disabled Share a Link says why', async () => {
  const t = await B.page({ config: config({ sites: [], more: { platform: 'mac' } }), clock: true, ua: 'mac' });
  await boot(t);
  assert.deepStrictEqual(await t.page.evaluate(() => [$('b-publish').disabled, $('b-publish').title]), [true, 'Open a crawl first']);
  await t.page.evaluate(() => { startLive(newLive({ url: 'https://www.a-site.com/' }), { focus: true }, (lines, onId) => { onId(3); lines('@RUN\ta-site.com-20261027-1200'); return new Promise(() => {}); }); });
  await t.page.evaluate(() => VekraShell.go('overview'));
  await t.page.clock.runFor(1000);
  const state = () => t.page.evaluate(() => ({ pause: $('b-pause').textContent, icon: !!$('b-pause').querySelector('svg path'), tag: $('crumb').querySelector('.ktag').textContent,
    tone: $('crumb').querySelector('.ktag').className, publish: $('b-publish').title }));
  assert.deepStrictEqual(await state(), { pause: 'Pause', icon: true, tag: 'In Progress', tone: 'ktag live', publish: 'Available when the crawl ends' });
  await t.page.click('#b-pause');
  assert.deepStrictEqual(await state(), { pause: 'Resume', icon: true, tag: 'Paused', tone: 'ktag warn', publish: 'Available when the crawl ends' });
  assert.notStrictEqual(await t.page.$eval('#b-pause svg path', (p) => p.getAttribute('d')), 'M5.5 3v10M10.5 3v10', 'Resume shows the play icon');
  await t.clean();
});

test('the log view: an @URL row\'s response time in the grids\' format and tone; a log opened empty fills with the first line', async () => {
  const t = await B.page({ config: config() });
  await boot(t);
  await t.page.evaluate(() => { App.log = []; showLog(); });
  assert.strictEqual(await t.page.isDisabled('#log-copy'), true);
  await t.page.evaluate(() => { onLine('@URL\t200\ttext/html\t2000\t1536\t1\thttps://a.com/slow\tSlow', null); onLine('reading the sitemaps', null); });
  assert.strictEqual(await text(t, '#logrows'), '200 https://a.com/slow 2,000 ms reading the sitemaps');
  assert.ok(await t.page.$('#logrows .lms .kt-bad'), 'over 1,800 ms reads as slow');
  assert.strictEqual(await text(t, '#logcount'), '2 lines');
  assert.strictEqual(await t.page.isDisabled('#log-copy'), false);
  // Escape closes it as Close does; the next line opens nothing.
  await t.page.evaluate(() => { App.log = []; showLog(); });
  await t.page.keyboard.press('Escape');
  await t.page.evaluate(() => onLine('one more line', null));
  assert.deepStrictEqual(await t.page.evaluate(() => [$('panel').hidden, $('panel').innerHTML, App.logOpen]), [true, '', false]);
  await t.clean();
});

test('the live table in the URL grid: the column table\'s labels and cell formats, the last 1000 rows, no filter bar', async () => {
  const t = await B.page({ config: config() });
  await opened(t, RUN);
  await t.page.evaluate(() => {
    const rec = newLive({ url: 'https://www.example.com/' });
    startLive(rec, { focus: true }, (lines) => {
      for (let i = 0; i < 1002; i++) lines('@URL\t200\ttext/html\t' + (i === 1001 ? 950 : 120) + '\t' + (i === 1001 ? 1536 : 800) + '\t' + (i === 1001 ? 5 : 1) + '\thttps://www.example.com/p' + i + '\tPage ' + i + (i === 1001 ? '\tnew' : ''));
      return new Promise(() => {});
    });
    App.view = 'technical'; App.tab = 'internal'; drawGrid();
  });
  const heads = await t.page.$$eval('.vl-table thead th', (els) => els.map((e) => e.textContent));
  assert.deepStrictEqual(heads, ['URL', 'Status Code', 'Changed', 'Content Type', 'Size', 'Response Time', 'Crawl Depth', 'Title']);
  assert.strictEqual(await t.page.$$eval('#vl-tbody tr', (r) => r.length), 1000);
  const last = await t.page.$$eval('#vl-tbody tr:last-child td', (els) => els.map((e) => e.innerText.trim()));
  assert.deepStrictEqual(last.slice(1), ['200', 'New URL', 'text/html', '1.5 KB', '950 ms', '5', 'Page 1001']);
  assert.ok(await t.page.$('#vl-tbody tr:last-child.chg td .kt-warn'), 'a changed row is marked; times and depths carry their tone');
  assert.strictEqual(await t.page.evaluate(() => $('filterbar').hidden), true);
  await t.clean();
});

test('the saving dialog: the record saving now, its steps, a full bar once saved, Saving… with its spinner and time', async () => {
  const t = await B.page({ config: config() });
  await boot(t);
  await t.page.evaluate(() => {
    const rec = newLive({ url: 'https://www.a-site.com/' });
    startLive(rec, { focus: true }, (lines) => { lines('@RUN\ta-site.com-20261027-1200'); lines('@SAVE\tcheck\t40\t100'); return new Promise(() => {}); });
    window.__VEKRA_FAKE__.emit('vekra-quitting', 3725);
  });
  const steps = () => t.page.$$eval('#quitting .savesteps li', (els) => els.map((e) => e.className + ' ' + e.textContent));
  assert.deepStrictEqual(await steps(), ['done ✓ Writing the HTML of the pages', 'run … Checking that every page reads back', ' 3 Writing the crawl summary', ' 4 Giving back the disk space the HTML used']);
  assert.strictEqual(await t.page.$eval('#quitting .kbar i', (i) => i.style.width), '40%');
  assert.match(await text(t, '#quitting .kbusy'), /^Saving… 01:02:05$/);
  assert.ok(await t.page.$('#quitting .kbusy .kspin'), 'Saving… turns');
  await t.page.evaluate(() => onLine('@SAVE\tdone\t0\t0', App.live));
  assert.deepStrictEqual(await t.page.evaluate(() => { const b = document.querySelector('#quitting .kbar'); return [b.classList.contains('busy'), b.querySelector('i').style.width]; }), [false, '100%']);
  await t.clean();
});
