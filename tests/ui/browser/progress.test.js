'use strict';
// In Progress with the fake shell: the rows of this window's crawls, their
// menus by "⋯" and by right-click, the figures and bar that follow each
// second, and the ways a crawl is stopped, deleted or saved for later.
// Timers run on the page clock.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const STORE = { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'schedule get': { schedules: [], running: [] },
  'slots get': { at_once: 4, running: [], free_mb: null }, 'crawlsettings get': { properties: {} }, 'companion send': { ok: true } };

// A page whose window runs the given crawls (url, kind, run, job id), each with a job that ends when the test says.
async function running(crawls, opts = {}) {
  const t = await B.page({ config: { answers: { sites: [{ host: 'a-site.com', crawls: [] }], projects: { folders: [] } }, store: STORE, dialog: opts.dialog }, clock: true });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((list) => {
    window.__recs = list.map((c, i) => {
      const rec = newLive({ url: c.url, kind: c.kind, run: c.run });
      startLive(rec, { focus: i === 0 }, (lines, onId) => { onId(c.job); return new Promise(() => {}); });
      return rec;
    });
  }, crawls);
  await t.page.evaluate(() => VekraShell.go('progress'));
  await t.page.waitForSelector('.progress .pgrow');
  return t;
}
const rowTexts = (t) => t.page.$$eval('.progress .pgrow', (rs) => rs.map((r) => r.innerText.replace(/\s+/g, ' ').trim()));
const menuItems = (t) => t.page.$$eval('#kmenu .km-i span', (s) => s.map((x) => x.textContent));
const signals = (t) => t.page.evaluate(() => window.__VEKRA_FAKE__.calls('signal_job').map((c) => [c.args.id, c.args.action]));

test('In Progress: the crawl on screen is noted and not primary; a property\'s crawl has Open Property, by its ⋯ and by a right-click; figures and bar follow each second', async () => {
  const t = await running([{ url: 'https://www.a-site.com/', run: 'a-site.com-20261027-1333', job: 11 }, { url: 'https://b-site.org/', run: 'b-site.org-20261027-1334', job: 12 }]);
  const rows = await rowTexts(t);
  assert.strictEqual(rows.length, 2);
  assert.match(rows[0], /^Crawl a-site\.com In Progress On screen now/);
  assert.doesNotMatch(rows[1], /On screen now/);
  assert.deepStrictEqual(await t.page.$$eval('.progress .pgrow', (rs) => rs.map((r) => r.querySelector('[data-pg^="live:"]').classList.contains('go'))), [false, true]);
  assert.match(await t.page.textContent('.pg-strip'), /2\s*Tasks Running Now/);
  // The menu of a property's crawl, from its "⋯" and from a right-click on the row.
  const want = ['Open the Crawl', 'Resume With Changes…', 'Stop…', 'Open Property', 'Share Progress…'];
  await t.page.click('.progress .pgrow >> nth=0 >> [data-pgmenu]');
  assert.deepStrictEqual(await menuItems(t), want);
  await t.page.keyboard.press('Escape');
  await t.page.click('.progress .pgrow >> nth=0 >> .pg-what', { button: 'right' });
  assert.deepStrictEqual(await menuItems(t), want);
  await t.page.keyboard.press('Escape');
  await t.page.click('.progress .pgrow >> nth=1 >> .pg-what', { button: 'right' });
  assert.deepStrictEqual(await menuItems(t), ['Open the Crawl', 'Resume With Changes…', 'Stop…', 'Share Progress…'], 'another site is no property');
  await t.page.click('#kmenu .km-i:has-text("Stop…")');
  assert.match(await t.page.textContent('#stopdlg'), /Stop crawling b-site\.org\?/);
  await t.page.click('#stopdlg [data-kclose]');
  // The figures and the bar of each row follow the crawl, drawn in place.
  const bar = () => t.page.$eval('.progress [data-pgbar="0"] i', (i) => i.style.width);
  await t.page.evaluate(() => { window.__recs[0].fetched = 10; window.__recs[0].queued = 30; });
  await t.page.clock.runFor(1000);
  assert.strictEqual(await bar(), '25%');
  await t.page.evaluate(() => { window.__recs[0].fetched = 30; window.__recs[0].queued = 10; });
  await t.page.clock.runFor(1000);
  assert.strictEqual(await bar(), '75%');
  assert.match(await t.page.textContent('.progress [data-pgfig="0"]'), /^30 \/ 40/);
  await t.clean();
});

test('Stop: a second Stop on a stopping crawl signals again without a dialog; a crawl not yet writing is not deleted; Pause and Save All saves the crawl and not the import', async () => {
  const t = await running([{ url: 'https://www.a-site.com/', run: 'a-site.com-20261027-1333', job: 11 }, { url: 'https://b-site.org/', run: '', job: 12 },
    { url: 'https://c-site.net/', kind: 'import', run: 'c-site.net-import-1', job: 13 }]);
  // Pause and Save All: only the crawls pause for later; the import is left to run.
  await t.page.click('[data-pg="saveall"]');
  await t.page.clock.runFor(100);
  assert.deepStrictEqual(await signals(t), [[11, 'later'], [12, 'later']]);
  assert.match(await t.page.textContent('#toast'), /^2 crawls pausing: Vekra saves what each fetched\./);
  assert.deepStrictEqual(await t.page.evaluate(() => VekraSaved.runs()), ['a-site.com-20261027-1333']);
  await t.clean();

  const u = await running([{ url: 'https://www.a-site.com/', run: 'a-site.com-20261027-1333', job: 11 }, { url: 'https://b-site.org/', run: '', job: 12 }]);
  // Stop and run the checks, then Stop again: the second goes out at once and the row says the checks are skipped.
  await u.page.evaluate(() => { window.__recs[0].fetched = 12; });
  await u.page.click('.progress .pgrow >> nth=0 >> [data-pg="stop:0"]');
  await u.page.click('#stopdlg [data-stop="stop"]');
  await u.page.clock.runFor(100);
  await u.page.click('.progress .pgrow >> nth=0 >> [data-pg="stop:0"]');
  await u.page.clock.runFor(1100);
  assert.strictEqual(await u.page.$('#stopdlg'), null, 'no dialog the second time');
  assert.deepStrictEqual(await signals(u), [[11, 'stop'], [11, 'stop']]);
  assert.strictEqual(await u.page.textContent('.progress [data-pgwait="0"]'), 'Stopping: skipping the checks. The crawl keeps 12 URLs.');
  // A crawl that has not named its run yet cannot go to the Trash: nothing is signalled.
  await u.page.click('.progress .pgrow >> nth=1 >> [data-pg="stop:1"]');
  await u.page.click('#stopdlg [data-stop="delete"]');
  await u.page.waitForFunction(() => /has not started writing yet/.test(document.getElementById('toast').textContent));
  assert.strictEqual(await u.page.textContent('#toast'), 'This crawl has not started writing yet: Stop it, then delete it from its row.');
  assert.deepStrictEqual(await signals(u), [[11, 'stop'], [11, 'stop']]);
  assert.strictEqual(await u.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'crawldelete').length), 0);
  await u.clean();
});

test('In Progress: a crawl the schedules\' answer says runs counts only when the slots read after it say so, in the sidebar, the screen and the status bar', async () => {
  const RUN = 'docs.example-20261027-0600';
  const cases = [
    { name: 'the scheduled crawl has ended', slots: [], side: '', screen: /0\s*Tasks Running Now/, rows: 0, status: 'Idle' },
    { name: 'the scheduled crawl runs', slots: [{ run: RUN, host: 'docs.example', by: 'scheduler', kind: 'crawl' }], side: '1', screen: /1\s*Task Running Now/, rows: 1, status: '' },
  ];
  for (const c of cases) {
    const t = await B.page({ config: { answers: { sites: [], projects: { folders: [] } },
      store: { ...STORE, 'schedule get': { schedules: [], running: [{ run: RUN, host: 'docs.example', scheduled: true }] }, 'slots get': { at_once: 2, running: c.slots, free_mb: null } } }, clock: true });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => App.loaded);
    await t.page.evaluate(() => VekraShell.go('progress'));
    await t.page.waitForSelector('.progress .pg-strip');
    await t.page.clock.runFor(2500);
    assert.match(await t.page.textContent('.pg-strip'), c.screen, c.name);
    assert.strictEqual(await t.page.$$eval('.progress .pgrow', (r) => r.length), c.rows, c.name);
    assert.strictEqual(await t.page.evaluate(() => { const e = document.querySelector('#nav [data-sec="progress"] .ncount'); return e ? e.textContent.trim() : ''; }), c.side, c.name + ': the sidebar');
    assert.strictEqual(await t.page.textContent('#st-mode'), c.status, c.name + ': the status bar');
    if (c.rows) assert.match((await rowTexts(t))[0], /^Scheduled Crawl docs\.example In Progress/);
    await t.clean();
  }
});

// The Stop dialog offers what can still happen: while the links to other sites are checked every URL is
// fetched, so the skip ends that check and Stop promises no Resume that would fetch more.
test('Stop dialog: while the link check runs, Skip the remaining resources is offered and sent, and Stop and run the checks promises no Resume', async () => {
  const cases = [
    { name: 'resources queued', set: { files: 40, fetched: 12 }, skip: true, resume: true },
    { name: 'nothing left to skip', set: { files: 0, fetched: 12 }, skip: false, resume: true },
    { name: 'link check running', set: { files: 0, fetched: 551, ext: { done: 30, total: 4154 } }, skip: true, resume: false },
    { name: 'link check after skipped resources', set: { files: 40, resSkipped: true, fetched: 551, ext: { done: 30, total: 4154 } }, skip: true, resume: false },
  ];
  for (const c of cases) {
    const t = await running([{ url: 'https://www.a-site.com/', run: 'a-site.com-20261027-1333', job: 11 }]);
    await t.page.evaluate((set) => Object.assign(window.__recs[0], set), c.set);
    await t.page.click('.progress .pgrow >> nth=0 >> [data-pg="stop:0"]');
    await t.page.waitForSelector('#stopdlg');
    const keys = await t.page.$$eval('#stopdlg [data-stop]', (b) => b.map((x) => x.dataset.stop));
    assert.strictEqual(keys.includes('skipres'), c.skip, c.name + ': ' + keys.join(', '));
    const stop = await t.page.textContent('#stopdlg [data-stop="stop"]');
    assert.strictEqual(/Resume can fetch the rest later/.test(stop), c.resume, c.name + ': ' + stop);
    if (c.skip) {
      await t.page.click('#stopdlg [data-stop="skipres"]');
      await t.page.clock.runFor(100);
      assert.deepStrictEqual(await signals(t), [[11, 'next']], c.name);
    }
    await t.clean();
  }
});

// The program closed (or killed) while its crawl ran on: after the restart the crawl runs outside this
// window's jobs, and In Progress says who started it.
test('In Progress after a restart: a crawl this window started and left running is said to be started here; one started elsewhere is not', async () => {
  const OWN = 'a-site.com-20261027-1200', CLI = 'b-site.com-20261027-1205';
  const crawlOf = (host, run) => ({ host, run, started_at: Date.now() / 1000 - 60, state: 'running', kind: 'crawl', urls: 70 });
  const slots = [{ run: OWN, host: 'a-site.com', by: 'window', kind: 'crawl' }, { run: CLI, host: 'b-site.com', by: 'window', kind: 'crawl' }];
  const t = await B.page({ config: { answers: { sites: [{ host: 'a-site.com', crawls: [crawlOf('a-site.com', OWN)] }, { host: 'b-site.com', crawls: [crawlOf('b-site.com', CLI)] }], projects: { folders: [] } },
    store: { ...STORE, 'slots get': { at_once: 4, running: slots, free_mb: null } } } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  // This window starts the crawl of a-site.com; the command line starts the other.
  await t.page.evaluate((run) => { startLive(newLive({ url: 'https://a-site.com/' }), { focus: false }, (lines, onId) => { onId(4); lines('@RUN\t' + run); return new Promise(() => {}); }); }, OWN);
  await t.page.waitForFunction((run) => App.lives.some((r) => r.run === run), OWN);
  await t.page.reload();
  await t.page.waitForFunction(() => App.loaded && !App.lives.length);
  await t.page.evaluate(() => VekraQueue.refreshSlots().then(() => VekraShell.go('progress')));
  await t.page.waitForFunction(() => document.querySelectorAll('.progress .pgrow').length === 2);
  const rows = await rowTexts(t);
  assert.match(rows.find((r) => r.includes('a-site.com')), /^Background Crawl a-site\.com In Progress Started in this window before it closed; it runs on with the window closed/);
  assert.match(rows.find((r) => r.includes('b-site.com')), /^Background Crawl b-site\.com In Progress Started outside this window \(by an AI assistant or from the command line\)/);
  await t.clean();
});

// The window killed while its crawl ran, and started again: the crawl slots name that crawl as this
// window's, the shell takes it in (follow_job) and its run log comes as the job's lines. It is then
// one of this window's crawls: followed live in In Progress and on its screen, and Stop reaches it.
test('After a restart, a crawl this window started is followed live from its run log and stopped from the window; one the shell will not take in leaves no banner', async () => {
  const OWN = 'a-site.com-20261027-1200', GONE = 'c-site.com-20261027-1201';
  const started = new Date('2026-10-27T13:30:00-05:00').getTime() / 1000;
  const slots = [{ run: OWN, host: 'a-site.com', by: 'window', kind: 'crawl', started }, { run: GONE, host: 'c-site.com', by: 'window', kind: 'crawl', started }];
  const log = ['@RUN ' + OWN, 'STEP 1/4 crawling https://a-site.com/ at 3 URL/s, full site', '@STAGE\tlinks\trunning'];
  for (let i = 0; i < 50; i++) log.push('URL 200 ' + (3 + i % 5) + ' ms https://a-site.com/p' + i);
  log.push('    fetched 50, queued 20', 'URL 404 2 ms https://a-site.com/missing');
  const t = await B.page({ clock: true, config: {
    answers: { sites: [{ host: 'a-site.com', crawls: [{ host: 'a-site.com', run: OWN, start: 'https://a-site.com/', started_at: started, state: 'running', kind: 'crawl', urls: 40 }] }], projects: { folders: [] } },
    store: { ...STORE, 'slots get': { at_once: 4, running: slots, free_mb: null } },
    jobs: { follow: { held: true, events: log.map((line, i) => ({ at: i, line })) } },
    refuseFollow: { [GONE]: 'The crawl ' + GONE + ' is not running: its job has ended.' } } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  // Both were started in this window before it was closed.
  await t.page.evaluate((runs) => { runs.forEach((r) => keepOwnRun(r)); }, [OWN, GONE]);
  await t.page.evaluate(() => VekraQueue.refreshSlots());
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('follow_job').length === 2);
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('follow_job').map((c) => c.args.run).sort()), [OWN, GONE].sort());
  const id = await t.page.evaluate(() => window.__VEKRA_FAKE__.release('follow'));
  await t.page.clock.runFor(200);
  await t.page.evaluate(() => VekraShell.go('progress'));
  await t.page.waitForSelector('.progress .pgrow');
  await t.page.clock.runFor(1100);
  const rows = await rowTexts(t);
  assert.match(rows[0], /^Crawl a-site\.com In Progress Crawling 51 \/ 70 URLs \(73%\) · Waiting for the next URL/, rows.join('\n'));
  // The crawl the shell would not take in (its job ended meanwhile) stays what the slots say, with no banner.
  assert.ok(!rows.slice(1).some((r) => /^Crawl /.test(r)), rows.join('\n'));
  assert.strictEqual(await t.page.evaluate(() => App.lives.length), 1);
  assert.strictEqual(await t.page.$('#crawlend:not([hidden]), .crawlend'), null);
  // Elapsed counts from the job's start, not from the window's.
  assert.match(await t.page.textContent('#st-text'), /Elapsed 00:03:/);
  // Open the Crawl shows it live, with Stop in the toolbar.
  await t.page.click('.progress .pgrow >> nth=0 >> [data-pg="live:0"]');
  await t.page.waitForFunction(() => App.section === 'overview' && App.live && App.live.run === 'a-site.com-20261027-1200');
  assert.strictEqual(await t.page.isVisible('#b-stop'), true);
  assert.match(await t.page.textContent('#st-text'), /^51 \/ 70 URLs fetched/);
  // Stop and run the checks: the stop goes to the followed job.
  await t.page.click('#b-stop');
  await t.page.waitForSelector('#stopdlg');
  assert.match(await t.page.textContent('#stopdlg [data-stop="stop"]'), /The checks run on the 51 URLs fetched/);
  await t.page.click('#stopdlg [data-stop="stop"]');
  await t.page.clock.runFor(100);
  assert.deepStrictEqual(await signals(t), [[id, 'stop']]);
  await t.clean();
});
