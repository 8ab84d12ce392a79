'use strict';
// Signing in to the online account with the fake shell, from Settings › Vekra
// Online and from the sign-in gate before sharing: the password goes only in
// the input of `store online link`, its field is emptied after every attempt
// that reached the engine, failed ones included, and the e-mail stays; the
// phone companion asks for the sign-in first and stays off when it is cancelled.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const PASS = 'pw-Secret-4711';
const NOT_LINKED = { linked: false, server: 'https://account.vekra.app', email: '', last_sync: null, auto_upload: true, auto_download: true, free: 6e10, last_error: '', first: null, keys_offered: false };
function config(o = {}) {
  return {
    answers: { sites: [], tools: { cli: { installed: false }, claude: { added: false }, ollama: { running: false } } },
    store: { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'online status': NOT_LINKED, 'online link': { error: 'Error: the email or the password is wrong' },
      'follow route': { can: false, why: 'Not signed in', email: 'ana@acme.example', server: 'https://account.vekra.app' }, 'follow get': { shares: [] },
      'companion get': { $value: { on: false, link: '', sent: null, bytes: null, error: '' } }, 'alerts get': { menubar: false, alerts: [], unread: 0 }, 'slots get': { at_once: 2, running: [], free_mb: null },
      'crawlsettings get': { properties: {} }, 'schedule get': { running: [], schedules: [] }, ...(o.store || {}) },
  };
}
const passSent = (t) => t.page.evaluate((x) => window.__VEKRA_FAKE__.log.filter((c) => JSON.stringify(c.args || {}).includes(x)).map((c) => [c.cmd, c.args.cmd + ' ' + c.args.action, String(c.args.input).includes(x)]), PASS);

test('Settings › Vekra Online: a failed sign-in empties the password and keeps the e-mail; the password goes only in the input', async () => {
  const t = await B.page({ config: config(), clock: true });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate(() => VekraSettings.open({ section: 'Vekra Online' }));
  await t.page.clock.runFor(100);
  await t.page.waitForSelector('#on-pass');
  await t.page.fill('#on-email', 'ana@acme.example');
  await t.page.fill('#on-pass', PASS);
  await t.page.click('#on-signin');
  await t.page.clock.runFor(100);
  assert.strictEqual(await t.page.inputValue('#on-pass'), '', 'emptied after the failed attempt');
  assert.strictEqual(await t.page.inputValue('#on-email'), 'ana@acme.example');
  assert.match(await t.page.textContent('#s-panes'), /the email or the password is wrong/);
  assert.deepStrictEqual(await passSent(t), [['store', 'online link', true]]);
  assert.strictEqual(await t.page.evaluate((x) => document.documentElement.outerHTML.includes(x), PASS), false);
  await h.shot(t.page, 'settings-vekra-online');
  await t.clean();
});

test('the sign-in gate: a failed attempt empties the password, the next one signs in and sharing goes on; Vekra Go stays off when the gate is cancelled', async () => {
  const t = await B.page({ config: config(), clock: true });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate(() => { window.__gate = VekraShareGate.ensure('Share Progress'); window.__gate.then((x) => { window.__gated = x; }); });
  await t.page.waitForSelector('#sg-pass');
  assert.strictEqual(await t.page.evaluate(() => document.activeElement.id), 'sg-pass', 'the e-mail is prefilled');
  assert.match(await t.page.textContent('.kdlg-b'), /^Share Progress goes through your Vekra Online account, and this computer is not signed in to it yet\. Sign in once: Vekra shares right after\./);
  await h.shot(t.page, 'share-gate');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'share-gate-dark');
  await t.page.emulateMedia({ colorScheme: 'light' });
  await t.page.fill('#sg-pass', PASS);
  await t.page.press('#sg-pass', 'Enter');
  await t.page.clock.runFor(100);
  assert.strictEqual(await t.page.textContent('#sg-err'), 'the email or the password is wrong');
  assert.strictEqual(await t.page.inputValue('#sg-pass'), '');
  assert.strictEqual(await t.page.inputValue('#sg-email'), 'ana@acme.example');
  await t.page.evaluate(() => { const s = window.__VEKRA_FAKE_CONFIG__.store; s['online link'] = { linked: true }; s['follow route'] = { can: true }; });
  await t.page.fill('#sg-pass', PASS);
  await t.page.click('#sg-go');
  await t.page.clock.runFor(100);
  assert.strictEqual(await t.page.evaluate(() => window.__gated), true);
  assert.strictEqual(await t.page.textContent('#toast span'), 'This computer is signed in to Vekra Online. Sharing now.');
  assert.deepStrictEqual((await passSent(t)).map((x) => x[2]), [true, true], 'both attempts sent it in the input only');
  // The phone companion first passes the gate; cancelled, it stays off.
  await t.page.evaluate(() => { window.__VEKRA_FAKE_CONFIG__.store['follow route'] = { can: false, email: '' }; VekraSettings.open({ section: 'Vekra Go' }); });
  await t.page.clock.runFor(100);
  await t.page.click('[data-sw="companion"]');
  await t.page.clock.runFor(50);
  await t.page.waitForSelector('#sg-pass');
  await t.page.click('.kdlg [data-kclose]');
  await t.page.clock.runFor(50);
  assert.strictEqual(await t.page.getAttribute('[data-sw="companion"]', 'aria-checked'), 'false');
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'companion' && c.args.action === 'on').length), 0);
  await t.clean();
});
