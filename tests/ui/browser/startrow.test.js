'use strict';
// The start row and the New Crawl sheet without the wizard, and the Import a
// Crawl panel's date and file rows, in the page with the fake shell.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const store = { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'companion send': { ok: true } };
function config(sites) {
  return { answers: { sites: sites || [], chrome: { installed: true }, variants: { error: 'variants is not in this build yet' } }, store,
    jobs: { recheck: { answerAfter: 10, events: [{ at: 600000, end: { ok: true, result: {} } }] } } };
}
async function boot(t) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
}
const rowIn = (t) => t.page.evaluate(() => { const r = document.getElementById('startrow'); return r.parentNode.id || r.parentNode.className; });
const sheetOn = (t) => t.page.evaluate(() => document.getElementById('nm').classList.contains('on'));

test('first run: the start row sits in the first-run screen; Close, Escape and a click on the veil close the sheet and bring it back', async () => {
  const t = await B.page({ config: config(), drop: ['wizard.js'] });
  await boot(t);
  await t.page.waitForSelector('.fr-start #url');
  assert.strictEqual(await rowIn(t), 'fr-start');
  for (const close of ['close', 'escape', 'veil']) {
    await t.page.click('[data-first="new"]');
    assert.strictEqual(await sheetOn(t), true, close);
    assert.strictEqual(await rowIn(t), 'nc-home', 'the sheet holds the start row');
    assert.strictEqual(await t.page.evaluate(() => document.activeElement.id), 'url');
    if (close === 'close') await t.page.click('#nc-x');
    else if (close === 'escape') await t.page.keyboard.press('Escape');
    else await t.page.mouse.click(5, 460);
    assert.strictEqual(await sheetOn(t), false, close + ' closes the sheet');
    assert.strictEqual(await rowIn(t), 'fr-start', close + ' brings the row back to the first-run screen');
  }
  await t.clean();
});

test('Ctrl+N opens New Crawl, except while a job that blocks starts is busy', async () => {
  const t = await B.page({ config: config(h.SITES), drop: ['wizard.js'] });
  await boot(t);
  await t.page.evaluate(() => { App.busy = true; App.busyKind = 'refetch'; });
  await t.page.keyboard.press('Control+n');
  assert.strictEqual(await sheetOn(t), false, 'blocked while busy');
  await t.page.evaluate(() => { App.busy = false; App.busyKind = ''; });
  await t.page.keyboard.press('Control+n');
  assert.strictEqual(await sheetOn(t), true);
  await t.page.click('#nc-x');
  assert.strictEqual(await rowIn(t), 'nc-home', 'with crawls stored the row stays in the sheet');
  await t.clean();
});

test('Import a Crawl: the date row says what the date is for and shows the chosen day with its year; a path emptied by hand holds Import back', async () => {
  const t = await B.page({ config: config(h.SITES) });
  await boot(t);
  await t.page.evaluate(() => importPanel());
  const text = await t.page.textContent('#panel');
  assert.match(text, /Export Date Used when the export has no date\./);
  assert.match(text, /No date chosen: the export's own date is used/);
  await t.page.fill('#im-file', '/tmp/internal_all.csv');
  await t.page.dispatchEvent('#im-file', 'change');
  assert.strictEqual(await t.page.isDisabled('[data-im="go"]'), false);
  await t.page.fill('#im-file', '');
  await t.page.dispatchEvent('#im-file', 'change');
  assert.strictEqual(await t.page.getAttribute('[data-im="go"]', 'title'), 'Choose the export file first');
  assert.strictEqual(await t.page.isDisabled('[data-im="go"]'), true);
  assert.strictEqual(await t.page.textContent('#im-why'), 'Choose the export file first');
  await t.page.fill('#im-date', '2026-03-04');
  await t.page.dispatchEvent('#im-date', 'change');
  assert.strictEqual(await t.page.textContent('#im-datesay'), 'Chosen: Mar 4, 2026');
  await t.clean();
});

test('the sidebar\'s Vekra Go row carries the phone, its name and what it is for', async () => {
  const t = await B.page({ config: config(h.SITES) });
  await boot(t);
  await t.page.waitForSelector('#b-companion .sb-sub');
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('b-companion').innerText.replace(/\s+/g, ' ').trim()), 'Vekra Go Your crawls on your phone');
  assert.ok(await t.page.$('#b-companion svg'));
  await t.clean();
});

test('the job panel: a published copy shows its figures, its link up to the key and Copy the link; preparing checks says the part now prepared', async () => {
  const chk = '@CHK\t' + JSON.stringify({ st: 'prep', prep: [1, 29], tree: { Content: { page_signals: 12, indexation: 3 }, Links: { page_signals: 4 } } });
  const cfg = config(h.SITES);
  cfg.jobs.publish = { answerAfter: 5, events: [{ at: 20, end: { ok: true, result: { link: 'https://m.example/v/abc#secretkey', crawls: 2, pages: 1234, findings: 56, tickets: 3, blob_bytes: 2500000, upload_seconds: 4 } } }] };
  cfg.jobs.recheck = { answerAfter: 5, events: [{ at: 10, line: chk }, { at: 600000, end: { ok: true, result: {} } }] };
  const t = await B.page({ config: cfg, clock: true });
  await boot(t);
  await t.page.evaluate(() => run('publish', 'Publishing example.com to the mirror', (lines) => engine.publish('example.com', lines)));
  await t.page.clock.runFor(100);
  await t.page.waitForFunction(() => !App.busy && App.lastJob);
  const step = await t.page.evaluate(() => document.getElementById('j-step').innerText.replace(/\s+/g, ' ').trim());
  assert.match(step, /^Published in \d+ seconds: 2 crawls, 1,234 URLs, 56 flags, 3 tickets, a locked copy of 2\.5 MB uploaded in 4 seconds\. Share link: https:\/\/m\.example\/v\/abc#… Copy the link Close the part after the # is the key; anyone with the whole link can read this copy$/);
  assert.strictEqual(await t.page.getAttribute('#j-step a[data-doc]', 'data-doc'), 'https://m.example/v/abc#secretkey');
  await t.page.evaluate(() => { App.run = App.sites[0].crawls[0].run; run('recheck', 'Running the checks', (lines) => engine.recheck(App.run, lines)); });
  await t.page.clock.runFor(100);
  await t.page.waitForSelector('#j-now');
  assert.match(await t.page.textContent('#j-now'), /^Now: On-Page \(16 checks\), \d+ s$/);
  await t.page.clock.runFor(65000);
  assert.match(await t.page.textContent('#j-now'), /^Now: On-Page \(16 checks\), 1 min \d+ s$/);
  assert.ok(await t.page.$('#j-chk .kbar.busy'), 'a part that lasts gives the bar its busy look');
  await t.clean();
});

test('the property switcher\'s Presentation Mode says what it does and its shortcut, in the platform\'s words', async () => {
  for (const [ua, want] of [['mac', 'Blur every other property, ⇧⌘P'], ['linux', 'Blur every other property, Ctrl+Shift+P']]) {
    const t = await B.page({ config: config(h.SITES), ua });
    await boot(t);
    assert.strictEqual(await t.page.evaluate(() => document.getElementById('t-present').parentNode.title), want, ua);
    await t.clean();
  }
});

test('the JavaScript Rendering switch of the start row is drawn as the kit draws its buttons from the first paint, in either look', async () => {
  for (const colorScheme of ['light', 'dark']) {
    const t = await B.page({ config: config(), drop: ['wizard.js'], colorScheme });
    await boot(t);
    await t.page.waitForSelector('.fr-start #r-switch');
    const look = await t.page.evaluate(() => {
      // The border is the accent's while the switch is on.
      const of = (e) => { const c = getComputedStyle(e); return [c.backgroundColor, c.color, c.borderTopWidth, c.borderRadius, c.fontFamily, c.padding]; };
      return { sw: of(document.getElementById('r-switch')), btn: of(document.querySelector('[data-first="import"]')) };
    });
    assert.deepStrictEqual(look.sw, look.btn, colorScheme);
    await t.clean();
  }
});
