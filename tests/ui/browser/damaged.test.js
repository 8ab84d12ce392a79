'use strict';
// What the window says of what broke under it, with the fake shell answering as
// the engine does: a crawl-settings file that cannot be read (said once at the
// start, with Show in Finder and Move It Aside), a preferences file cut short
// (written again from this window's copy, or taken from the engine's sound
// backup), a crawl whose job died (killed mid-fetch, a full disk, killed during
// the checks or the tickets: listed and opened at once, with the way on that
// fits what it stored), and a crawl whose database is damaged (no Resume).
// Timers run on the page clock.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const T0 = Date.parse('2026-10-27T09:00:00-05:00') / 1000;
const OLD = { host: 'shop.example', run: 'shop-20261020-0900', start: 'https://shop.example/', started_at: T0 - 7 * 86400, state: 'done', kind: 'crawl', urls: 80, findings: 5, checks: 300, html200: 70 };
function config(o = {}) {
  return {
    answers: { sites: o.sites || [{ host: 'shop.example', crawls: [OLD] }], ...(o.answers || {}) },
    store: { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'schedule get': { schedules: [], running: [] }, 'slots get': { at_once: 2, running: [], free_mb: null },
      'crawlsettings get': { properties: {} }, 'crawlsettings put': { properties: {} }, 'companion send': { ok: true }, ...(o.store || {}) },
  };
}
async function boot(t) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
}

const DAMAGED = 'crawl-settings.json cannot be read: invalid JSON at line 5, column 8: unexpected end of input. Mend /home/u/.local/share/vekra/crawl-settings.json, or move it aside to crawl with the defaults (the exclusions and each property\'s own settings it holds are then lost).';

test('a crawl-settings file that cannot be read is said once at the start with its path; Show in Finder shows it, Move It Aside moves it and the defaults apply', async () => {
  const t = await B.page({ config: config({ store: { 'crawlsettings get': { error: 'Error: ' + DAMAGED }, 'crawlsettings aside': { exclude: [], defaults: {}, properties: {} } } }), clock: true });
  await boot(t);
  await t.page.clock.runFor(1500);
  await t.page.waitForSelector('.kdlg');
  assert.strictEqual(await t.page.textContent('.kdlg .kdlg-t'), 'The crawl settings cannot be read');
  assert.strictEqual(await t.page.textContent('.kdlg .wz-dmg'), DAMAGED, 'the engine\'s sentence, with the full path and both ways out');
  // Read again (the Settings sheet, a crawl's start), it is not said again.
  await t.page.evaluate(() => { VekraWizard.primeProps(); });
  await t.page.clock.runFor(500);
  assert.strictEqual(await t.page.$$eval('.kdlg', (els) => els.length), 1);
  await t.page.click('.kdlg [data-wzdmg="show"]');
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('opener.revealItemInDir').map((c) => c.args)), ['/home/u/.local/share/vekra/crawl-settings.json'], 'the file is shown in its folder');
  await t.page.click('.kdlg [data-wzdmg="aside"]');
  await t.page.clock.runFor(100);
  assert.strictEqual(await t.page.$('.kdlg'), null);
  const asked = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').map((c) => c.args.cmd + ' ' + c.args.action).filter((k) => k.indexOf('crawlsettings') === 0));
  assert.ok(asked.includes('crawlsettings aside'), asked.join(', '));
  assert.match(await t.page.textContent('#toast'), /moved aside: crawls use the defaults now/);
  await t.clean();
});

test('a preferences file the engine could not read: this window\'s copy writes it again at once; without one, the sound backup is taken; each is said', async () => {
  const cases = [
    { name: 'the window holds its copy', storage: { 'vekra-rps': '10', 'vekra-own-site': '1', 'vekra-text-size': '16' },
      ans: { prefs: { 'vekra-rps': '3' }, damaged: '/d/settings.json', restored_from: 'settings-1.1-20261026.json', saved: '2026-10-26T09:00:00', backups: [] },
      note: /\/d\/settings\.json could not be read: it is written again from this window's copy\./, put: '10' },
    { name: 'no copy in the window, a sound backup', storage: {},
      ans: { prefs: { 'vekra-rps': '10', 'vekra-own-site': '1', 'vekra-text-size': '16' }, damaged: '/d/settings.json', restored_from: 'settings-1.1-20261026.json', saved: '2026-10-26T09:00:00', backups: [] },
      note: /\/d\/settings\.json could not be read: the preferences come from its copy settings-1\.1-20261026\.json, saved 2026-10-26 09:00:00\./, kept: '10' },
    { name: 'no sound copy anywhere', storage: {},
      ans: { prefs: {}, damaged: '/d/settings.json', restored_from: '', backups: [] },
      note: /could not be read and no copy of it is sound: the preferences start from the defaults, and the damaged file is kept beside it, its name ending in \.broken\./ },
  ];
  for (const c of cases) {
    const t = await B.page({ config: config({ store: { 'prefs get': c.ans } }), clock: true, storage: c.storage });
    await boot(t);
    if (c.kept) await t.page.waitForFunction(() => localStorage.getItem('vekra-rps') !== null);
    await t.page.waitForFunction(() => window.App && App.loaded);
    await t.page.clock.runFor(1500);
    assert.match(await t.page.textContent('#toast'), c.note, c.name);
    if (c.kept) assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-rps')), c.kept, c.name + ': the backup\'s preferences are the window\'s');
    if (c.put) {
      const puts = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((x) => x.args.cmd === 'prefs' && x.args.action === 'put').map((x) => JSON.parse(x.args.input).prefs['vekra-rps']));
      assert.deepStrictEqual(puts.slice(0, 1), [c.put], c.name + ': written at once from the window\'s copy');
    }
    await t.clean();
  }
});

// The crawl a job left when it died, as the engine lists it afterwards.
const RUN = 'shop-20261027-0900';
const entry = (o) => ({ host: 'shop.example', run: RUN, start: 'https://shop.example/', started_at: T0, kind: 'crawl', urls: 235, html200: 200, findings: null, checks: null, ...o });
const KILLED = 'The crawler (vekra_crawl) was killed by signal 9 (SIGKILL) before it finished: most often the computer ran out of memory or another program ended it. Resume the crawl: everything it fetched is kept.';

test('a crawl whose job died is listed and opened at once with its stored pages; its end offers the way on that fits what it stored', async () => {
  const cases = [
    { name: 'killed mid-fetch', entry: entry({ state: 'interrupted', left: 40 }), error: KILLED, title: /The crawl of shop\.example stopped/, act: 'Resume', kind: 'resume' },
    { name: 'a full disk', entry: entry({ state: 'stopped', left: 40, stopped_stage: 'crawling' }),
      error: 'The disk is full. Free some space, then Resume the crawl: everything it fetched is kept.', title: /The crawl of shop\.example stopped/, act: 'Resume', kind: 'resume' },
    { name: 'killed during the checks', entry: entry({ state: 'failed', failed_step: 'checks', checks: 120, findings: 40 }), error: 'vekra_checks stopped with exit code -9: it was killed',
      title: /The checks of shop\.example stopped/, text: /All 235 URLs fetched, 120 checks run\./, act: 'Run the Checks', kind: 'recheck' },
    { name: 'killed during the tickets', entry: entry({ state: 'failed', failed_step: 'tickets', checks: 300, findings: 90 }), error: 'vekra_tickets stopped with exit code -9: it was killed',
      title: /The tickets step of shop\.example stopped/, text: /All 235 URLs fetched, 300 checks run\./, act: 'Run the Checks', kind: 'recheck' },
  ];
  for (const c of cases) {
    const t = await B.page({ config: config({ answers: { chrome: { installed: true } } }), clock: true });
    await boot(t);
    await t.page.evaluate(() => {
      const rec = newLive({ url: 'https://shop.example/' });
      startLive(rec, { focus: true }, (lines, onId) => { onId(11); lines('@RUN\tshop-20261027-0900'); lines('STEP 1/3 crawling'); return new Promise((r) => { window.__end = r; }); });
    });
    await t.page.waitForFunction(() => typeof window.__end === 'function' && App.lives.length === 1);
    // The engine lists the crawl once its job is gone.
    await t.page.evaluate((list) => { window.__VEKRA_FAKE_CONFIG__.answers.sites = list; }, [{ host: 'shop.example', crawls: [c.entry, OLD] }]);
    await t.page.evaluate((error) => window.__end({ ok: false, error }), c.error);
    await t.page.waitForFunction(() => App.lives.length === 0 && !document.getElementById('crawlend').hidden && App.sites.some((s) => s.crawls.some((x) => x.run === 'shop-20261027-0900')));
    const banner = await t.page.textContent('#crawlend');
    assert.match(banner, c.title, c.name);
    if (c.text) assert.match(banner, c.text, c.name);
    assert.strictEqual(await t.page.textContent('#crawlend [data-ce="act"]'), c.act, c.name);
    assert.strictEqual(await t.page.evaluate(() => App.run), RUN, c.name + ': the Overview opens that crawl, not the one before');
    await t.page.evaluate(() => VekraShell.go('home'));
    await t.page.clock.runFor(50);
    assert.doesNotMatch(await t.page.textContent('main.content'), /No Crawls Yet/, c.name);
    await t.clean();
  }
});

// The end of a crawl whose job died or was refused, with the crawl list the engine gives
// afterwards (none for a crawl refused before it made its folder).
async function endWith(c) {
  const t = await B.page({ config: config({ answers: { chrome: { installed: true } } }), clock: true });
  await boot(t);
  await t.page.evaluate((began) => {
    const rec = newLive({ url: 'https://shop.example/' });
    startLive(rec, { focus: true }, (lines, onId) => { onId(11); if (began) { lines('@RUN\tshop-20261027-0900'); lines('STEP 1/3 crawling'); } return new Promise((r) => { window.__end = r; }); });
  }, !!c.entry);
  await t.page.waitForFunction(() => typeof window.__end === 'function' && App.lives.length === 1);
  await t.page.evaluate((list) => { window.__VEKRA_FAKE_CONFIG__.answers.sites = list; }, [{ host: 'shop.example', crawls: c.entry ? [c.entry, OLD] : [OLD] }]);
  await t.page.evaluate((error) => window.__end({ ok: false, error }), c.error);
  await t.page.waitForFunction(() => App.lives.length === 0 && !document.getElementById('crawlend').hidden);
  return t;
}

test('a crawl refused before it began did not start, and its banner names the way out; one killed without a word says its stored figures', async () => {
  const cases = [
    { name: 'refused by the disk', error: 'Error: Only 3.4 GB free on the disk: a crawl starts with at least 4.5 GB free and stops safely below 3 GB. Free some space first, then start it again.',
      title: /^The crawl of shop\.example did not start/, text: /at least 4\.5 GB free/, act: 'Start It Again…' },
    { name: 'refused by the crawl settings', error: 'Error: ' + DAMAGED, title: /did not start/, text: /Mend \/home\/u/, act: 'Move It Aside…' },
    { name: 'killed without a word', entry: entry({ state: 'interrupted', urls: 195, left: 40 }), error: '',
      title: /The crawl of shop\.example stopped/, text: /ended from outside.*195 \/ 235 URLs fetched.*Resume continues it/, act: 'Resume' },
  ];
  for (const c of cases) {
    const t = await endWith(c);
    const banner = await t.page.textContent('#crawlend');
    assert.match(banner, c.title, c.name);
    assert.match(banner, c.text, c.name);
    assert.doesNotMatch(banner, /The Log says what the crawler wrote last/, c.name);
    assert.strictEqual(await t.page.textContent('#crawlend [data-ce="act"]'), c.act, c.name);
    if (!c.entry) assert.strictEqual(await t.page.evaluate(() => App.endWord), 'Not Started', c.name);
    if (c.act === 'Move It Aside…') {
      // The settings dialog comes back from the banner, however often it was closed.
      await t.page.click('#crawlend [data-ce="act"]');
      await t.page.waitForSelector('.kdlg .wz-dmg');
      assert.strictEqual(await t.page.textContent('.kdlg .wz-dmg'), DAMAGED, c.name);
    }
    await t.clean();
  }
});

test('the end banner of a crawl goes once the crawl is mended, from whatever screen it was mended', async () => {
  const t = await endWith({ entry: entry({ state: 'failed', failed_step: 'checks', checks: 120, findings: 40 }), error: 'The checks (vekra_checks) was killed' });
  assert.match(await t.page.textContent('#crawlend'), /The checks of shop\.example stopped/);
  assert.strictEqual(await t.page.textContent('#st-mode'), 'Stopped');
  // Still failed at the next read: the banner and the status bar's word stay.
  await t.page.evaluate(() => loadSites());
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('crawlend').hidden), false);
  assert.strictEqual(await t.page.textContent('#st-mode'), 'Stopped');
  // Mended elsewhere (Run the Checks in a terminal): both go.
  await t.page.evaluate((list) => { window.__VEKRA_FAKE_CONFIG__.answers.sites = list; return loadSites(); },
    [{ host: 'shop.example', crawls: [entry({ state: 'done', checks: 300, findings: 90 }), OLD] }]);
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('crawlend').hidden), true);
  assert.strictEqual(await t.page.textContent('#st-mode'), 'Idle');
  await t.clean();
});

test('a damaged crawl offers no step that writes into it: Run the Checks Again and the Re-Fetch items are off, and a recheck asked anyway is refused', async () => {
  const damaged = entry({ state: 'done', urls: 235, findings: 12, checks: 300,
    damaged: 'The crawl database /r/shop-20261027-0900/crawl.sqlite is damaged (SQLite\'s check finds: Page 7: btreeInitPage() returns error code 11): crawl the site again, or put back a copy of its crawl folder.' });
  const t = await B.page({ config: config({ sites: [{ host: 'shop.example', crawls: [damaged, OLD] }] }), clock: true });
  await boot(t);
  const items = await t.page.evaluate((run) => {
    App.run = run;
    return crawlMenuItems().filter((i) => i && i.l && /Run the Checks Again|Re-Fetch/.test(i.l)).map((i) => [i.l, i.off || '']);
  }, RUN);
  assert.ok(items.length >= 2, JSON.stringify(items));
  for (const [label, off] of items) assert.match(off, /damaged: nothing is written to it/, label);
  const asked = await t.page.evaluate((run) => { window.__rechecks = 0; const was = engine.recheck; engine.recheck = () => { window.__rechecks++; return was.apply(engine, arguments); }; return recheckCrawl(run).then(() => window.__rechecks); }, RUN);
  assert.strictEqual(asked, 0);
  await t.clean();
});

test('a crawl whose database is damaged reads Damaged with the engine\'s sentence and is never offered Resume', async () => {
  const damaged = entry({ state: 'interrupted', urls: 0, html200: 0, label: 'Vekra crawl, not readable now', fetched_on: '',
    damaged: 'The crawl database /r/shop-20261027-0900/crawl.sqlite is damaged (database disk image is malformed): crawl the site again, or put back a copy of its crawl folder.' });
  const t = await B.page({ config: config({ sites: [{ host: 'shop.example', crawls: [damaged, OLD] }] }), clock: true });
  await boot(t);
  const said = await t.page.evaluate((run) => { const c = App.sites[0].crawls.find((x) => x.run === run); return { state: K.crawlState(c), tone: K.crawlTone(c), resume: K.resumable(c), say: K.crawlSay(c), notRun: K.notRun(c) }; }, RUN);
  assert.deepStrictEqual(said, { state: 'Damaged', tone: 'bad', resume: false, say: 'Damaged: its crawl database cannot be read, so it cannot be resumed.', notRun: 'Not run: the crawl database is damaged' });
  const status = await t.page.evaluate((run) => { const c = App.sites[0].crawls.find((x) => x.run === run); const s = crawlStatus({ pages: [] }, c); return { code: s.code, text: s.text, acts: s.acts.map((a) => a[0]) }; }, RUN);
  assert.deepStrictEqual(status, { code: 'damaged', text: damaged.damaged, acts: ['recrawl', 'problem'] });
  await t.clean();
});

test('a window opened on a data folder another window holds says so once at the start, with the folder and what to do; a window alone on it says nothing', async () => {
  for (const c of [{ name: 'second window', shared: '/home/u/.local/share/vekra' }, { name: 'only window', shared: null }]) {
    const t = await B.page({ config: { ...config(), sharedDataFolder: c.shared }, clock: true });
    await boot(t);
    await t.page.clock.runFor(2000);
    const titles = await t.page.$$eval('.kdlg .kdlg-t', (els) => els.map((e) => e.textContent));
    if (!c.shared) {
      assert.deepStrictEqual(titles, [], c.name);
    } else {
      assert.deepStrictEqual(titles, ['Another Vekra window uses this data folder'], c.name);
      assert.strictEqual(await t.page.textContent('.kdlg .shared-folder'), c.shared, c.name);
      assert.match(await t.page.textContent('.kdlg'), /Close this window to keep working in the other one/, c.name);
      await t.page.click('.kdlg [data-kclose]');
      await t.page.clock.runFor(200);
      assert.strictEqual(await t.page.$('.kdlg'), null, c.name);
    }
    await t.clean();
  }
});
