'use strict';
// The "i" buttons of the schedule dialog, the Connections sheet, the Schedule
// screen, the Files card and Settings › Vekra Online: each named figure,
// column and control carries its button, which opens its own explanation.
// The dialog's Configuration names the agent as Settings › Crawl does.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const at = (iso) => Math.floor(new Date(iso).getTime() / 1000);
const RUN = 'example.com-20261027-1100';
const SITES = [{ host: 'example.com', crawls: [{ run: 'example.com-20261020-0930', host: 'example.com', started_at: at('2026-10-20T09:30:00-05:00'), state: 'done', urls: 120, findings: 37, left: 0 }] }];
const SCHED = { id: 's1', host: 'example.com', kind: 'crawl', every: 'weekly', day: 0, time: '06:00', on: true, notify: true, url: 'https://example.com/', next: at('2026-10-26T06:00:00-05:00'),
  last: { at: at('2026-10-19T06:00:00-05:00'), ok: true, urls: 120 } };
const FILES = { files: [{ name: 'example.com-flags.xlsx', kind: 'workbook', where: 'here', path: '/Users/ana/Downloads/example.com-flags.xlsx', run: 'example.com-20261020-0930', started_at: at('2026-10-20T09:30:00-05:00'), at: at('2026-10-20T10:00:00-05:00'), bytes: 52000 }] };
const CONN = h.fixture('connections');
function config() {
  return {
    answers: { sites: SITES, crawl_data: h.fixture('crawl-data'), tools: { cli: { installed: false }, claude: { added: false }, ollama: { running: false } },
      connections: { $by: 'action', values: { status: CONN.status, 'google-properties': CONN.props } }, tracker: { $by: 'action', values: { status: CONN.jira } }, export_crawl: CONN.places },
    store: { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'issuediff get': h.fixture('issuediff'), 'schedule get': { schedules: [SCHED], running: [], agent: { installed: true } },
      'files get': FILES, 'chat get': CONN.chat, 'dataimport get': { ok: true, files: [] }, 'slots get': { at_once: 2, running: [], free_mb: null }, 'crawlsettings get': { properties: {} },
      'online status': { linked: true, email: 'ana@example.com', server: 'https://account.vekra.app', first: null, last_sync: 0, keys_offered: true },
      'online crawls': [], 'online keys': { keys: [{ service: 'moz', online: { end: 'May 2027' }, here: null }], google: { online: [], usable: [], here: [] }, missing: ['moz'] },
      'online storage': { used: 1e9, allowance: 1e10, crawls: 1 }, 'online apikeys': { base: 'https://api.vekra.app/v1', keys: [] }, 'companion get': { $value: { on: false } }, 'alerts get': { menubar: false, alerts: [], unread: 0 } },
  };
}
async function expectButtons(page, scope, keys, name) {
  const shown = await page.$$eval(scope + ' [data-info]', (els) => [...new Set(els.filter((e) => e.checkVisibility()).map((e) => e.getAttribute('data-info')))]);
  assert.deepStrictEqual(keys.filter((k) => !shown.includes(k)), [], name + ': buttons missing; shown: ' + shown.join(' '));
  for (const k of keys) {
    const title = await page.evaluate((key) => VekraInfo.get(key).title, k);
    await page.locator(`${scope} [data-info="${k}"]:visible`).first().dispatchEvent('click', {}, { timeout: 5000 }).catch((e) => { throw new Error(name + ': ' + k + ': ' + e.message.split('\n')[0]); });
    assert.strictEqual(await page.innerText('#kinfo b'), title, name + ': ' + k);
    await page.keyboard.press('Escape');
  }
}
const CASES = [
  ['schedule dialog', async (p) => { await p.evaluate(() => VekraSchedule.open({ host: 'example.com', kind: 'crawl', every: 'weekly', day: 0, time: '06:00' })); await p.waitForSelector('#sch-each'); return '#sheet'; },
    ['scType', 'scConfig', 'scCost']],
  ['Connections', async (p) => { await p.evaluate(() => VekraConnections.open({ host: 'example.com' })); await p.waitForSelector('#cm.on .csvc[data-svc="google"]'); return '#cm'; },
    ['gsc', 'clarity', 'bing', 'crux', 'indexnow', 'zuvurar', 'cloudflare', 'serverlog', 'dataforseo', 'backlinks', 'aiprompts', 'entities', 'dataimport',
      'jira', 'trackers', 'sftp', 'gdrive', 'tables', 'slack', 'teams']],
  ['Schedule screen', async (p) => { await p.evaluate(() => VekraShell.go('calendar')); await p.waitForSelector('[data-callist="schedules"]'); return '.calendar'; },
    ['schedules', 'calSchedules', 'calCrawls', 'calRunsLeft', 'calNext']],
  ['Schedules list', async (p) => { await p.evaluate(() => VekraShell.go('calendar')); await p.click('[data-callist="schedules"]'); await p.waitForSelector('.cal-list'); return '.cal-list'; },
    ['calColType', 'calColRuns', 'calNext', 'calColLast', 'calColState']],
  ['Crawls in the month', async (p) => { await p.evaluate(() => VekraShell.go('calendar')); await p.click('[data-callist="crawls"]'); await p.waitForSelector('.cal-list'); return '.cal-list'; },
    ['calColStarted', 'calColType', 'calColStatus', 'calColUrls', 'calColFlags']],
  ['Runs left in the month', async (p) => { await p.evaluate(() => VekraShell.go('calendar')); await p.click('[data-callist="runs"]'); await p.waitForSelector('.cal-list'); return '.cal-list'; },
    ['calColAt', 'calColType', 'calColRuns', 'calColRunState']],
  ['Files card', async (p) => {
    await p.evaluate(() => { const d = document.createElement('div'); d.id = 'files-host'; d.innerHTML = VekraFiles.card('example.com'); document.body.appendChild(d); return VekraFiles.fill('example.com'); });
    await p.waitForSelector('[data-ktbl="pc-files-t"]'); return '#files-host';
  }, ['flFile', 'flWhere', 'flCrawl', 'flMade', 'flSize']],
  ['Vekra Online', async (p) => { await p.evaluate(() => VekraSettings.open({ section: 'Vekra Online' })); await p.waitForSelector('.akaddr'); return '#s-panes'; }, ['soKeys', 'apiKeys']],
];

test('each explanation button of the schedule dialog, Connections, the Schedule screen, the Files card and Vekra Online opens its own entry', async () => {
  for (const [name, open, keys] of CASES) {
    const t = await B.page({ config: config(), clock: true, clockAt: new Date('2026-10-24T09:00:00-05:00') });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => window.App && App.loaded);
    const scope = await open(t.page);
    await t.page.clock.runFor(300);
    await expectButtons(t.page, scope, keys, name);
    await t.clean();
  }
});

test('a list of the Schedule screen with its explanation buttons still exports its plain column names', async () => {
  const cfg = config();
  cfg.store['csvfile put'] = { name: 'vekra-crawls-2026-10.csv' };
  const t = await B.page({ config: cfg, clock: true, clockAt: new Date('2026-10-24T09:00:00-05:00') });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate(() => VekraShell.go('calendar'));
  await t.page.click('[data-callist="crawls"]');
  await t.page.click('[data-calcsv]');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('store').some((c) => c.args.cmd === 'csvfile'));
  const csv = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'csvfile')[0].args.input);
  assert.strictEqual(csv.replace(/^\uFEFF/, '').split(/\r?\n/)[0], 'Started,Property,Type,Status,URLs,Flags');
  await t.clean();
});

test('the schedule dialog\'s Configuration names the property\'s agent as Settings › Crawl does, not by its key', async () => {
  const t = await B.page({ config: config(), storage: { 'vekra-setup:example.com': JSON.stringify({ agent: 'googlebot' }) } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => loadCrawl(r), RUN);
  await t.page.waitForFunction(() => App.data);
  await t.page.evaluate(() => VekraSchedule.open({ host: 'example.com', kind: 'crawl', every: 'weekly', day: 0, time: '06:00' }));
  await t.page.waitForSelector('#sch-each');
  const row = await t.page.evaluate(() => [...document.querySelectorAll('.schf')].find((r) => r.querySelector('label').firstChild.textContent === 'Configuration').innerText.replace(/\s+/g, ' '));
  assert.match(row, /· Googlebot Smartphone\b/);
  assert.doesNotMatch(row, /googlebot\b/);
  await t.clean();
});
