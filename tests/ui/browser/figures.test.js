'use strict';
// Figures that more than one screen shows, counted once: the sidebar's running
// count against the In Progress screen and the status bar, the Overview's
// change pills against the crawls' own counts, tickets as open tickets, and
// the page groups, links and limits each screen names.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const T0 = Date.parse('2026-10-27T09:00:00-05:00') / 1000;
const STORE = { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'schedule get': { schedules: [], running: [] },
  'crawlsettings get': { properties: {} } };
const sideCount = (t) => t.page.evaluate(() => { const e = document.querySelector('#nav [data-sec="progress"] .ncount'); return e ? e.textContent.trim() : ''; });

test('In Progress: a crawl the list says runs counts in the sidebar only when the slots say it runs, as on the screen', async () => {
  const rec = { host: 'docs.example', run: 'docs.example-20261026-0900', started_at: T0 - 86400, state: 'running', kind: 'crawl', urls: 551, html200: 500, findings: 10, checks: 300 };
  const cases = [
    { name: 'no process runs it', running: [], side: '', screen: /0\s*Tasks Running Now/, status: 'Idle' },
    { name: 'a scheduled crawl runs it', running: [{ run: rec.run, host: 'docs.example', by: 'scheduler' }], side: '1', screen: /1\s*Task Running Now/ },
  ];
  for (const c of cases) {
    const t = await B.page({ config: { answers: { sites: [{ host: 'docs.example', crawls: [rec] }], projects: { folders: [] } },
      store: { ...STORE, 'slots get': { at_once: 2, running: c.running, free_mb: null } } } });
    // Every value the badge takes from the first drawing of the sidebar on.
    await t.page.addInitScript(() => {
      window.__badges = [];
      new MutationObserver(() => {
        const e = document.querySelector('#nav [data-sec="progress"]');
        if (!e) return;
        const v = e.querySelector('.ncount') ? e.querySelector('.ncount').textContent.trim() : '';
        if (window.__badges[window.__badges.length - 1] !== v) window.__badges.push(v);
      }).observe(document, { childList: true, subtree: true, characterData: true });
    });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => window.App && App.loaded && App.slotsAt > 0);
    await t.page.waitForFunction((want) => { const e = document.querySelector('#nav [data-sec="progress"]'); return e && (e.querySelector('.ncount') ? e.querySelector('.ncount').textContent.trim() : '') === want; }, c.side);
    if (!c.side) assert.deepStrictEqual((await t.page.evaluate(() => window.__badges)).filter(Boolean), [], c.name + ': the badge never counted it');
    if (c.status) assert.strictEqual(await t.page.textContent('#st-mode'), c.status, c.name);
    await t.page.evaluate(() => VekraShell.go('progress'));
    await t.page.waitForSelector('.progress');
    assert.match(await t.page.textContent('.progress'), c.screen, c.name);
    assert.strictEqual(await sideCount(t), c.side, c.name + ': the sidebar after the screen');
    await t.clean();
  }
});
