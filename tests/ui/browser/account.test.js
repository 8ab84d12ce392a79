'use strict';
// Settings › Vekra Online with the fake shell, once signed in: the first
// sync's choice, the keys dialog (the password only in the command's input and
// emptied after every attempt), crawl transfers one at a time with the
// download budget, a sync asked for while one runs, the storage row, and the
// API keys made, shown once, and revoked.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const PASS = 'pw-Secret-4711';
const GB = 1e9, MB = 1e6;
const LINKED = { linked: true, email: 'ana@acme.example', server: 'https://account.vekra.app', first: null, last_sync: 1792767600, last_error: '', auto_upload: false, auto_download: false, free: 6 * GB, keys_offered: true };
const FIRST = { ...LINKED, first: {
  projects: { differ: true, mac: { portfolios: 2, properties: 7 }, online: { portfolios: 3, properties: 7 }, mac_changed: 1792681200, online_changed: 1792767600 },
  connections: { differ: false, mac: { properties: 4 }, online: { properties: 4 } },
  crawlsettings: { differ: true, mac: { properties: 5 }, online: { properties: 6 }, mac_changed: 1792594800, online_changed: 1792508400 } }, keys_offered: false };
const CRAWLS = [
  { run: 'acme.example-20261020-0900', host: 'acme.example', started_at: 1792504800, urls: 1200, bytes: 800 * MB, where: 'online', done: true, state: 'done' },
  { run: 'blog.example-20261021-0900', host: 'blog.example', started_at: 1792591200, urls: 900, bytes: 800 * MB, where: 'online', done: true, state: 'done' },
  { run: 'shop.example-20261022-0900', host: 'shop.example', started_at: 1792677600, urls: 5000, bytes: 1.5 * GB, where: 'mac', done: true },
  { run: 'docs.example-20261023-0900', host: '', started_at: 1792764000, urls: 300, bytes: 20 * MB, where: 'mac', done: false },
];
const KEYS = { keys: [{ service: 'openai', online: { end: 'Mar 2027' }, here: null }, { service: 'ahrefs', online: { end: 'Jan 2027' }, here: { end: 'Dec 2026' } }, { service: 'moz', online: { end: 'May 2027' }, here: null }],
  google: { online: ['ana@acme.example'], usable: [], here: [], client: true }, missing: ['openai', 'moz', 'google'] };
const STORAGE = { used: 8.8 * GB, allowance: 10 * GB, left: 1.2 * GB, crawls: 14, server: { free: 40 * GB, total: 500 * GB, low: true, low_under: 50 * GB, accounts: [{ email: 'big@acme.example', used: 120 * GB }, { email: 'b@acme.example', used: 80 * GB }, { email: 'c@acme.example', used: 30 * GB }, { email: 'd@acme.example', used: 1 * GB }] } };
const APIKEYS = { base: 'https://api.vekra.app/v1', limits: { requests_per_minute: 120 }, keys: [{ id: 'k1', name: 'Looker Studio', scope: 'read', created: 1790000000, last_used: 1792000000, end: 'Jan 2027' }] };

function config(o = {}) {
  return {
    answers: { sites: [], tools: { cli: { installed: false }, claude: { added: false }, ollama: { running: false } }, connections: { $by: 'action', values: { status: { ok: true, google: { client: true }, keys: {} } } } },
    store: { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'online status': LINKED, 'online crawls': CRAWLS, 'online keys': KEYS, 'online storage': STORAGE, 'online apikeys': APIKEYS,
      'online offered': { ok: true }, 'online sync': { moved: { projects: 'merged' } }, 'companion get': { $value: { on: false } }, 'alerts get': { menubar: false, alerts: [], unread: 0 },
      'slots get': { at_once: 2, running: [], free_mb: null }, 'crawlsettings get': { properties: {} }, 'schedule get': { running: [], schedules: [] }, 'chat get': { channels: [], routes: {} }, ...(o.store || {}) },
    jobs: o.jobs || {},
  };
}
async function openOnline(t) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate(() => VekraSettings.open({ section: 'Vekra Online' }));
  await t.page.clock.runFor(200);
}
const calls = (t, action) => t.page.evaluate((a) => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'online' && c.args.action === a).map((c) => ({ arg: c.args.arg, input: c.args.input })), action);
const text = (t, sel) => t.page.evaluate((s) => { const el = document.querySelector(s); return el ? el.innerText.replace(/\s+/g, ' ').trim() : null; }, sel);
const rowOf = (t, name) => t.page.evaluate((n) => { const r = [...document.querySelectorAll('#s-panes .srow2')].find((x) => x.querySelector('.s-n b').textContent === n); return r ? r.innerText.replace(/\s+/g, ' ').trim() : null; }, name);
const leaks = (t, secret) => t.page.evaluate((x) => window.__VEKRA_FAKE__.log.flatMap((c) => Object.entries(c.args || {}).filter(([k, v]) => k !== 'input' && JSON.stringify(v).includes(x)).map(([k]) => c.cmd + '.' + k)), secret);
const pageHas = (t, secret) => t.page.evaluate((x) => document.documentElement.outerHTML.includes(x) || [...document.querySelectorAll('input')].some((i) => i.value.includes(x)), secret);

test('the first sync: the differing cells are marked, Merge Both is the primary choice; after it the keys are offered once', async () => {
  const t = await B.page({ ua: 'mac', config: config({ store: { 'online status': FIRST, 'online start': { ...LINKED, keys_offered: false, moved: { projects: 'merged', crawlsettings: 'merged' } } } }), clock: true });
  await openOnline(t);
  await t.page.waitForSelector('.onfirst');
  const table = await t.page.$$eval('.onfirst tr', (rs) => rs.map((r) => [...r.children].map((c) => c.textContent + (c.classList.contains('ondiff') ? '*' : ''))));
  assert.deepStrictEqual(table.slice(0, 5), [['', 'This Mac', 'Vekra Online'], ['Portfolios', '2*', '3*'], ['Properties in Portfolios', '7', '7'], ['Google Choices', '4', '4'], ['Colors and Codes', '5*', '6*']]);
  assert.deepStrictEqual(await t.page.$$eval('[data-act="on-first"]', (bs) => bs.map((b) => [b.textContent, b.classList.contains('go')])),
    [['Keep Vekra Online\'s', false], ['Keep This Mac\'s', false], ['Merge Both (Recommended)', true]]);
  assert.strictEqual(await rowOf(t, 'Storage'), null, 'nothing else until the choice');
  await h.shot(t.page, 'settings-online-first');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'settings-online-first-dark');
  await t.page.emulateMedia({ colorScheme: 'light' });
  await t.page.click('[data-act="on-first"][data-arg="merge"]');
  await t.page.clock.runFor(200);
  const asked = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('dialog.message').map((c) => [c.args.message, c.args.buttons[0]]));
  assert.deepStrictEqual(asked, [['Merge both? Everything either side has is kept; a property moved on one side may show in both places.', 'Merge Both']]);
  assert.deepStrictEqual((await calls(t, 'start')).map((c) => c.arg), ['merge']);
  assert.strictEqual(await t.page.textContent('#toast span'), 'The first sync is done. From now on, both sides stay in step.');
  // Keys the account holds and this computer does not: the bring dialog opens as an offer, which marks itself made.
  await t.page.waitForSelector('.onkeys');
  assert.strictEqual(await text(t, '.onkeys .kdlg-t'), 'Bring Your Connections Too?');
  assert.strictEqual((await calls(t, 'offered')).length, 1);
  assert.strictEqual(await t.page.textContent('.onkeys [data-kclose]'), 'Not Now');
  await t.page.click('.onkeys [data-kclose]');
  assert.ok(await rowOf(t, 'Storage'), 'the linked pane follows');
  await t.clean();
});

test('the keys dialog: a wrong password empties its field and keeps the choices; the password goes only in the input', async () => {
  const t = await B.page({ ua: 'mac', config: config({ store: { 'online bring': { error: 'Error: Vekra Online refused\nthe password is wrong' } } }), clock: true });
  await openOnline(t);
  // Read as words: the explanation buttons are tested on their own.
  await t.page.addStyleTag({ content: '.kinfo { display: none !important; }' });
  await t.page.waitForSelector('[data-onkeys="bring"]');
  assert.match(await rowOf(t, 'Connections'), /^Connections Vekra Online holds 3 of your connections that This Mac does not: OpenAI, Moz, Google Search Console and Google Analytics 4\./);
  await t.page.click('#s-panes [data-onkeys="bring"]');
  await t.page.clock.runFor(100);
  const rows = await t.page.$$eval('.onkeys .onkrow', (rs) => rs.map((r) => r.innerText.replace(/\s+/g, ' ').trim()));
  assert.deepStrictEqual(rows, [
    'OpenAI Vekra Online\'s ends in Mar 2027. Added to This Mac',
    'Moz Vekra Online\'s ends in May 2027. Added to This Mac',
    'Ahrefs Replace This Mac\'s Vekra Online\'s ends in Jan 2027. This Mac\'s ends in Dec 2026. This Mac keeps its own',
    'Google Search Console and Google Analytics 4 Connect on This Mac Vekra Online is signed in to Google as ana@acme.example. Google ties a sign-in to the app that made it, so Vekra Online\'s works only there. Connect…',
  ]);
  assert.strictEqual(await t.page.textContent('#on-kcount'), '2 To Bring · 2 Added · 0 Replaced');
  await t.page.uncheck('[data-onk="moz"]');
  await t.page.check('[data-onk="ahrefs"]');
  assert.strictEqual(await t.page.textContent('#on-kcount'), '2 To Bring · 1 Added · 1 Replaced');
  assert.strictEqual(await t.page.textContent('[data-onkout="ahrefs"]'), 'This Mac\'s is replaced');
  await t.page.click('#on-kgo');
  assert.strictEqual(await t.page.textContent('#on-kerr'), 'Type the password of your Vekra Online account.');
  await h.shot(t.page, 'settings-online-keys');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'settings-online-keys-dark');
  await t.page.emulateMedia({ colorScheme: 'light' });
  await t.page.fill('#on-kpass', PASS);
  await t.page.press('#on-kpass', 'Enter');
  await t.page.clock.runFor(100);
  assert.strictEqual(await t.page.textContent('#on-kerr'), 'the password is wrong');
  assert.strictEqual(await t.page.inputValue('#on-kpass'), '', 'emptied after the failed attempt');
  assert.deepStrictEqual(await t.page.$$eval('.onkeys [data-onk]', (bs) => bs.map((b) => [b.getAttribute('data-onk'), b.checked])), [['openai', true], ['moz', false], ['ahrefs', true]], 'the choices stay');
  const sent = await calls(t, 'bring');
  assert.deepStrictEqual(sent.map((c) => JSON.parse(c.input)), [{ password: PASS, services: ['openai', 'ahrefs'], replace: ['ahrefs'] }]);
  assert.deepStrictEqual(await leaks(t, PASS), []);
  // The next attempt brings them; a service that failed is listed with its reason, those now here are dropped.
  await t.page.evaluate(() => {
    const s = window.__VEKRA_FAKE_CONFIG__.store;
    s['online bring'] = { brought: ['openai'], failed: { ahrefs: 'the key expired on Vekra Online' } };
    s['online keys'] = { ...s['online keys'], keys: s['online keys'].keys.map((k) => (k.service === 'openai' ? { ...k, here: { end: 'Mar 2027' } } : k)), missing: ['moz', 'google'] };
  });
  await t.page.fill('#on-kpass', PASS);
  await t.page.click('#on-kgo');
  await t.page.clock.runFor(100);
  assert.strictEqual(await t.page.textContent('#toast span'), 'Brought from Vekra Online: OpenAI.');
  assert.match(await text(t, '.onkfail'), /^Not Brought Ahrefs The key expired on Vekra Online\.$/);
  assert.deepStrictEqual(await t.page.$$eval('.onkeys [data-onk]', (bs) => bs.map((b) => b.getAttribute('data-onk'))), ['moz'], 'the services now on this Mac are dropped');
  assert.strictEqual(await t.page.inputValue('#on-kpass'), '');
  assert.strictEqual(await pageHas(t, PASS), false);
  // Connections shows what is still missing here, with the same dialog.
  await t.page.click('.onkeys [data-kclose]');
  await t.page.evaluate(() => { VekraSettings.close(); VekraConnections.open(); });
  await t.page.clock.runFor(100);
  assert.strictEqual(await text(t, '#csheet .kbanner'), 'Your Connections in Vekra Online Vekra Online holds 2 of your connections that This Mac does not: Moz, Google Search Console and Google Analytics 4. Bring My Connections…');
  await t.page.click('#csheet .kbanner [data-onkeys="bring"]');
  await t.page.clock.runFor(100);
  assert.strictEqual(await text(t, '.onkeys .kdlg-t'), 'Bring My Connections');
  await t.clean();
});

test('crawl transfers: Download New Crawls with 6 GB free and two 800 MB crawls pulls nothing and says why; an upload runs with its progress', async () => {
  const t = await B.page({ ua: 'mac', config: config({ store: { 'online autodown': { ...LINKED, auto_download: true } },
    jobs: { sync: { answerAfter: 0, events: [{ at: 100, line: '@SYNC\t400000000\t1500000000' }, { at: 1000, end: { ok: true, result: null } }] } } }), clock: true });
  await openOnline(t);
  await t.page.waitForSelector('.ontable');
  assert.match(await rowOf(t, 'Download New Crawls'), /Turning it on also brings the crawls only in Vekra Online\. 2 crawls, 1\.6 GB\./);
  assert.deepStrictEqual(await t.page.$$eval('[data-ontab]', (bs) => bs.map((b) => b.innerText.replace(/\s+/g, ' ').trim())), ['Only on This Mac 2 · 1.5 GB', 'Only in Vekra Online 2 · 1.6 GB', 'On Both 0']);
  await t.page.click('[data-sw="on-autodown"]');
  await t.page.clock.runFor(100);
  assert.deepStrictEqual((await calls(t, 'autodown')).map((c) => c.arg), ['on']);
  assert.match(await rowOf(t, 'Download New Crawls'), /Waiting for space: 2 crawls\. This disk would keep less than 5 GB free: free some space, or download them one by one below\./);
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job').length), 0, 'nothing pulled');
  // This Mac's tab, newest first: the unfinished crawl without a host shows its run name without the date tail.
  const cells = await t.page.$$eval('.ontable tbody tr', (rs) => rs.map((r) => [...r.children].map((c) => c.innerText.replace(/\s+/g, ' ').trim())));
  assert.deepStrictEqual(cells.map((c) => [c[0].split(' ')[0], c[1], c[2], c[3]]), [['docs.example', '300', '20 MB', 'Not Finished'], ['shop.example', '5,000', '1.5 GB', 'Upload']]);
  await t.page.click('[data-onmove="push"]');
  await t.page.clock.runFor(300);
  assert.strictEqual(await t.page.textContent('tr[data-onrun="shop.example-20261022-0900"] .onact'), ' 27%');
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job').map((c) => [c.args.kind, c.args.args])), [['sync', ['push', 'shop.example-20261022-0900']]]);
  await h.shot(t.page, 'settings-online-crawls');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'settings-online-crawls-dark');
  await t.page.emulateMedia({ colorScheme: 'light' });
  await t.page.clock.runFor(1000);
  assert.strictEqual(await t.page.textContent('#toast span'), 'This crawl is now in Vekra Online too.');
  await t.page.click('[data-ontab="both"]');
  assert.strictEqual(await t.page.textContent('tr[data-onrun="shop.example-20261022-0900"] .onact'), 'On Both');
  await t.clean();
});

test('a failed transfer stays with its error and Try Again; a sync asked for while one runs runs again 4 s after it ends', async () => {
  const t = await B.page({ ua: 'mac', config: config({ store: { 'online sync': { $value: { moved: {} } } },
    jobs: { sync: { answerAfter: 0, events: [{ at: 100, end: { ok: false, error: 'Error: upload refused\nVekra Online is full' } }] } } }), clock: true });
  await openOnline(t);
  await t.page.waitForSelector('.ontable');
  await t.page.click('[data-ontab="online"]');
  await t.page.click('tr[data-onrun="blog.example-20261021-0900"] [data-onmove="pull"]');
  await t.page.clock.runFor(300);
  assert.strictEqual(await text(t, 'tr[data-onrun="blog.example-20261021-0900"] .onact'), 'Vekra Online is full Try Again');
  await t.page.click('[data-ontry="blog.example-20261021-0900"]');
  await t.page.clock.runFor(300);
  assert.strictEqual((await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job').length)), 2, 'tried again');
  // The sync: the store answers after 1 s; a second request during it waits, then runs 4 s after the first ended.
  await t.page.evaluate(() => { window.__VEKRA_FAKE_CONFIG__.store['online sync'] = { $by: 'arg', values: { now: { moved: {} }, changed: { moved: {} } }, delays: { now: 1000 } }; });
  const before = (await calls(t, 'sync')).length;
  await t.page.click('[data-act="on-sync"]');
  await t.page.clock.runFor(100);
  assert.strictEqual(await t.page.textContent('[data-act="on-sync"]'), 'Syncing…');
  await t.page.evaluate(() => VekraOnlineSync.sync('changed'));
  await t.page.clock.runFor(1000);
  assert.deepStrictEqual((await calls(t, 'sync')).slice(before).map((c) => c.arg), ['now']);
  await t.page.clock.runFor(3800);
  assert.deepStrictEqual((await calls(t, 'sync')).slice(before).map((c) => c.arg), ['now'], 'not before 4 s');
  await t.page.clock.runFor(300);
  assert.deepStrictEqual((await calls(t, 'sync')).slice(before).map((c) => c.arg), ['now', 'changed']);
  await t.clean();
});

test('storage nearly full with the server low; an API key made is shown once, the password only in the input, and revoked', async () => {
  const made = { ...APIKEYS, keys: [...APIKEYS.keys, { id: 'k2', name: 'Weekly report', scope: 'read-write', created: 1792700000, last_used: null, end: 'Oct 2027' }], made: { key: 'vk_live_9f8e7d6c5b4a', name: 'Weekly report', scope: 'read-write' } };
  const t = await B.page({ ua: 'mac', config: config({ store: { 'online apikey-create': { error: 'Error: refused\nthe password is wrong' }, 'online apikey-revoke': APIKEYS } }), clock: true });
  await openOnline(t);
  // Read as words: the explanation buttons are tested on their own.
  await t.page.addStyleTag({ content: '.kinfo { display: none !important; }' });
  await t.page.waitForSelector('[data-act="ak-create"]:not([disabled])');
  assert.strictEqual(await rowOf(t, 'Storage'), 'Storage Vekra Online holds 8.8 GB of the 10 GB this account may keep. 14 crawls Nearly full: 1.2 GB left. ' +
    'The server is low: 40 GB free of 500 GB, under 50 GB. Largest accounts: big@acme.example 120 GB; b@acme.example 80 GB; c@acme.example 30 GB 88%');
  assert.match(await rowOf(t, 'API Keys'), /^API Keys 1 key · 1 Read Only Address https:\/\/api\.vekra\.app\/v1 Copy 120 requests a minute per key/);
  assert.match(await rowOf(t, 'Looker Studio'), /^Looker Studio Made .* · Last used .* · Ends in Jan 2027 Read Only Revoke…/);
  await h.shot(t.page, 'settings-online-linked');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'settings-online-linked-dark');
  await t.page.emulateMedia({ colorScheme: 'light' });
  await t.page.click('[data-act="ak-create"]');
  await t.page.click('#ak-go');
  assert.strictEqual(await t.page.textContent('#ak-err'), 'Name the key after what will use it, for example Looker Studio.');
  await t.page.fill('#ak-name', 'Weekly report');
  await t.page.check('input[name="ak-scope"][value="read-write"]');
  assert.match(await text(t, '.akdlg'), /A crawl started with a key runs in Vekra Online: 10,000 URLs at most, 10 URLs a second, one at a time\./);
  await t.page.fill('#ak-pass', PASS);
  await t.page.press('#ak-pass', 'Enter');
  await t.page.clock.runFor(100);
  assert.strictEqual(await t.page.textContent('#ak-err'), 'the password is wrong');
  assert.strictEqual(await t.page.inputValue('#ak-pass'), '', 'emptied after the failed attempt');
  assert.strictEqual(await t.page.evaluate(() => document.activeElement.id), 'ak-pass');
  await t.page.evaluate((m) => { window.__VEKRA_FAKE_CONFIG__.store['online apikey-create'] = m; }, made);
  await t.page.fill('#ak-pass', PASS);
  await t.page.click('#ak-go');
  await t.page.clock.runFor(100);
  assert.strictEqual(await text(t, '.akdlg .kdlg-t'), 'Your New API Key');
  assert.strictEqual(await t.page.textContent('#ak-key'), 'vk_live_9f8e7d6c5b4a');
  assert.match(await text(t, '.akdlg'), /curl -H "Authorization: Bearer vk_live_9f8e7d6c5b4a" https:\/\/api\.vekra\.app\/v1\/account/);
  assert.strictEqual(await t.page.textContent('#toast span'), 'Key made. Copy it now: it is shown once.');
  assert.deepStrictEqual((await calls(t, 'apikey-create')).map((c) => JSON.parse(c.input)), [{ name: 'Weekly report', scope: 'read-write', password: PASS }, { name: 'Weekly report', scope: 'read-write', password: PASS }]);
  assert.deepStrictEqual(await leaks(t, PASS), []);
  const reads = (await calls(t, 'apikeys')).length;
  await t.page.evaluate((m) => { const { made: _, ...list } = m; window.__VEKRA_FAKE_CONFIG__.store['online apikeys'] = list; }, made);
  await t.page.click('.akdlg [data-kclose]');
  await t.page.clock.runFor(100);
  assert.strictEqual((await calls(t, 'apikeys')).length, reads + 1, 'closing reads the list again');
  assert.strictEqual(await pageHas(t, 'vk_live_9f8e7d6c5b4a'), false, 'shown only once');
  assert.strictEqual(await pageHas(t, PASS), false);
  assert.match(await rowOf(t, 'API Keys'), /^API Keys 2 keys · 1 Read Only · 1 Read-Write/);
  // Revoke from the row's menu, opened by a right click.
  await t.page.click('[data-akid="k2"] .srow2', { button: 'right' });
  await t.page.click('#kmenu button:has-text("Revoke…")');
  await t.page.clock.runFor(100);
  assert.deepStrictEqual((await calls(t, 'apikey-revoke')).map((c) => c.arg), ['k2']);
  assert.strictEqual(await t.page.textContent('#toast span'), 'Key revoked: Weekly report.');
  assert.strictEqual(await t.page.$('[data-akid="k2"]'), null);
  await t.clean();
});
