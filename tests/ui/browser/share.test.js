'use strict';
// The Vekra File dialog with the fake shell: a property whose newest crawl
// runs lists it unchecked with its reason and writes the file with the others.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const PLAN = { crawls: [{ run: 'acme.example-20261027-0900', host: 'acme.example', bytes: 5e8, bodies_bytes: 3e8, busy: 'Running now' }, { run: 'acme.example-20261020-0900', host: 'acme.example', bytes: 4e8, bodies_bytes: 2.5e8, busy: '' }],
  properties: [{ host: 'acme.example' }], portfolio: null, data_bytes: 2e7 };

test('a property whose newest crawl runs: that crawl is left out with its reason, the file is written with the others', async () => {
  const t = await B.page({ config: { answers: { sites: [], export_crawl: { places: [{ id: 'downloads', name: 'Downloads', path: '/Users/ana/Downloads', on: true }] } },
    store: { 'prefs get': { prefs: {}, backups: [] }, 'sharefile plan': PLAN, 'crawlsettings get': { properties: {} } },
    jobs: { share: { answerAfter: 0, events: [{ at: 10, line: '@SHARESTEP\tPacking acme.example' }, { at: 20, line: '@SHARE\t100\t200' }, { at: 40, end: { ok: true, result: { file: '/Users/ana/Downloads/acme.example 2026-10-27.vekra', bytes: 3.1e8, to: '', crawls: 1, properties: 1, bodies: true } } }] } } }, clock: true });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate(() => VekraShare.property('acme.example'));
  await t.page.clock.runFor(50);
  await t.page.waitForSelector('#vs-go');
  assert.strictEqual(await t.page.isChecked('[data-vsrun="acme.example-20261027-0900"]'), false);
  assert.strictEqual(await t.page.isDisabled('[data-vsrun="acme.example-20261027-0900"]'), true);
  assert.match(await t.page.innerText('.kdlg-b'), /Running now[\s\S]*A crawl running now, or one that did not finish, stays out of the file/);
  assert.match(await t.page.innerText('.kdlg-b'), /420 MB on disk/);
  assert.match(await t.page.innerText('label:has(#vs-bodies)'), /The Stored HTML of Every Page · 250 MB/, 'the stored HTML with its size');
  await t.page.uncheck('#vs-bodies');
  assert.match(await t.page.innerText('.kdlg-b'), /170 MB on disk/);
  await h.shot(t.page, 'share-file');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'share-file-dark');
  await t.page.emulateMedia({ colorScheme: 'light' });
  await t.page.click('#vs-go');
  await t.page.clock.runFor(100);
  const args = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job').map((c) => c.args));
  assert.strictEqual(args.length, 1);
  assert.strictEqual(args[0].kind, 'share');
  assert.deepStrictEqual(args[0].args.slice(2), ['--kind', 'property', '--host', 'acme.example', '--crawl', 'acme.example-20261020-0900', '--no-bodies']);
  assert.match(args[0].args[1], /^acme\.example \d{4}-\d\d-\d\d\.vekra$/);
  assert.match(await t.page.innerText('.kdlg-b'), /^Saved: acme\.example 2026-10-27\.vekra · 310 MB/);
  await t.clean();
});
