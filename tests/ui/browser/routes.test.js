'use strict';
// Messages and Exports with the fake shell: a property in a portfolio follows
// the portfolio's channel; its own channels with none checked send nothing;
// each change is written as the engine keeps routes, and the export folder.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const CHAT = { channels: [{ id: 'slack', service: 'slack', name: '#seo', alerts: true, crawls: true, default: true, connected: true }, { id: 'c2', service: 'teams', name: 'Acme Team', alerts: true, crawls: false, connected: true }],
  routes: { 'portfolio:f1': ['c2'] } };
const SUBJECT = { kind: 'property', host: 'acme.example', portfolio: { id: 'f1', name: 'Acme Group' } };

test('inherited from the portfolio, then its own channels with none checked; the export folder', async () => {
  const t = await B.page({ config: { answers: { sites: [], export_crawl: { places: [{ id: 'gdrive-ana', name: 'Google Drive (ana@acme.example)', path: 'gdrive:ana@acme.example', api: true, on: true }] } },
    store: { 'prefs get': { prefs: {}, backups: [] }, 'chat get': CHAT, 'chat put': { ...CHAT, routes: { 'portfolio:f1': ['c2'], 'property:acme.example': [] } }, 'exportroute get': { routes: {} },
      'exportroute put': { routes: { 'property:acme.example': 'gdrive:ana@acme.example' } }, 'crawlsettings get': { properties: {} } } }, clock: true });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate((s) => { const d = document.createElement('div'); d.id = 'rtwrap'; d.innerHTML = VekraRoutes.card(s); document.getElementById('studio').hidden = false; document.getElementById('studio').appendChild(d); VekraRoutes.wire(s); }, SUBJECT);
  await t.page.clock.runFor(100);
  await t.page.waitForSelector('[data-rtmode]');
  const txt = () => t.page.evaluate(() => document.getElementById('rt-body').innerText.replace(/\s+/g, ' ').trim());
  assert.match(await txt(), /Same as Acme Group \(Acme Team\) Its Own Channels Messages go to 1 channel: Teams Acme Team Alerts/);
  await t.page.check('[data-rtmode][value="own"]');
  await t.page.clock.runFor(100);
  const puts = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'chat' && c.args.action === 'put').map((c) => JSON.parse(c.args.input)));
  assert.deepStrictEqual(puts, [{ routes: { 'property:acme.example': ['c2'] } }], 'own starts from what was in effect');
  assert.match(await txt(), /No channel checked: this property sends no message\. No message is sent for this property\./);
  await t.page.selectOption('#rt-dest', 'gdrive:ana@acme.example');
  await t.page.clock.runFor(100);
  const ex = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'exportroute' && c.args.action === 'put').map((c) => JSON.parse(c.args.input)));
  assert.deepStrictEqual(ex, [{ routes: { 'property:acme.example': 'gdrive:ana@acme.example' } }]);
  assert.strictEqual(await t.page.inputValue('#rt-dest'), 'gdrive:ana@acme.example');
  await t.clean();
});
