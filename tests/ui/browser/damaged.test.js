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
      note: /could not be read and no copy of it is sound: the preferences start from the defaults\./ },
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
const KILLED = 'vekra_crawl stopped with exit code -9: it was killed by signal 9 (SIGKILL) before it finished: most often the computer ran out of memory or another program ended it. Resume the crawl: everything it fetched is kept.';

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
