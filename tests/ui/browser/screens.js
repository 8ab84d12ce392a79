'use strict';
// Every screen a user reaches with the recorded crawls: each sidebar section of
// each recorded crawl, the inspector on a URL, each Settings section in Expert,
// the New Crawl wizard's steps and the export sheet. walk() calls visit(name)
// once each screen has drawn, so a test or a tool can read what it shows.
const h = require('./harness');

const RUN = 'example.com-20261027-1100', BLOCKED = 'example.com-20261025-0800', IMPORT = 'shop.example.org-import-1', LOGS = 'shop.example.org-20261023-logs';
const EMPTY = 'empty.example.net-20261027-0900';
const RUNS = [RUN, LOGS, BLOCKED, IMPORT, EMPTY];
const NC = h.fixture('newcrawl');
const EXPORTS = { places: [{ path: '/home/u/Downloads', name: 'Downloads', id: 'downloads' }], server: { connected: false },
  dests: [{ id: 'jira', name: 'Jira', what: 'Issues with their URLs', group: 'tasks', csv: true }, { id: 'linear', name: 'Linear', what: 'Issues', group: 'tasks', csv: true }] };

function config() {
  return {
    answers: {
      sites: h.fixture('audit-sites'),
      crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data'), [BLOCKED]: h.fixture('crawl-data-blocked'), [IMPORT]: h.fixture('crawl-data-import'),
        [LOGS]: h.fixture('crawl-data-logs'), [EMPTY]: h.fixture('crawl-data-empty') } },
      page_data: { $by: 'url', values: h.fixture('page-data') },
      ranges: { lists: [{ operator: 'Google', iso: '2026-10-26', dated: true }] },
      connections: h.fixture('connections'),
      chrome: { installed: true }, siteinfo: { $by: 'target', values: NC.siteinfo }, variants: { $by: 'target', values: NC.variants },
      subdomains: { error: 'subdomains is not in this build yet' },
      export_crawl: { $by: 'dest', values: { '': EXPORTS } },
    },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'csvfile put': { name: 'x.csv' },
      'cloudflare status': { set: false }, 'companion send': { ok: true }, 'schedule get': h.fixture('schedules'), 'slots get': NC.slots.free,
      'crawlsettings get': NC.crawlsettings, 'urllist put': NC.urllist, 'exportroute get': { path: '' } },
  };
}

// Waits until the page has been still for a moment: no change of the document for two frames after the screens' timers.
function settle(page) {
  return page.evaluate(() => new Promise((resolve) => {
    let last = performance.now();
    const mo = new MutationObserver(() => { last = performance.now(); });
    mo.observe(document.documentElement, { subtree: true, childList: true, characterData: true, attributes: true });
    const end = performance.now() + 3000;
    (function look() {
      const now = performance.now();
      if (now - last > 150 || now > end) { mo.disconnect(); resolve(); } else setTimeout(look, 50);
    })();
  }));
}

async function booted(B, opts = {}) {
  const t = await B.page({ config: config(), storage: opts.storage, ua: opts.ua });
  if (opts.width) await t.page.setViewportSize({ width: opts.width, height: opts.height || 800 });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  return t;
}
async function load(t, run) {
  await t.page.evaluate((r) => { loadCrawl(r); }, run);
  await t.page.waitForFunction((r) => App.data && App.run === r, run);
}
async function sections(t) { return t.page.$$eval('#nav [data-sec]', (b) => [...new Set(b.map((x) => x.getAttribute('data-sec')))]); }

// Settings in Expert, each section in turn.
async function settingsSections(t, visit) {
  await t.page.evaluate(() => VekraSettings.open({ section: 'General' }));
  await t.page.waitForSelector('#ssheet .snav [data-sec]');
  await t.page.evaluate(() => { const b = document.querySelector('#ssheet [data-v="expert"]'); if (b) b.click(); });
  for (const sec of await t.page.$$eval('#ssheet .snav [data-sec]', (b) => b.map((x) => x.getAttribute('data-sec')))) {
    await t.page.evaluate((x) => VekraSettings.open({ section: x }), sec);
    await settle(t.page);
    await visit(sec);
  }
}

// opts.runs: the crawls whose sidebar screens are walked (all recorded ones by default).
async function walk(t, visit, opts = {}) {
  const runs = opts.runs || RUNS;
  for (const run of runs) {
    await load(t, run);
    for (const s of await sections(t)) {
      await t.page.evaluate((x) => VekraShell.go(x), s);
      await t.page.waitForFunction((x) => App.section === x, s);
      await settle(t.page);
      await visit(run === RUN ? s : run + ' ' + s);
    }
  }
  await load(t, RUN);
  // A check of each state the crawl holds (flagged, passed, not run, partly run), on its category screen.
  const checks = await t.page.evaluate(() => {
    const by = {};
    for (const i of App.issues || []) { const k = i.state || ''; if (!by[k]) by[k] = i.check_id || i.id; }
    return Object.values(by).filter(Boolean);
  });
  for (const id of checks) {
    await t.page.evaluate((x) => VekraShell.open(x), id);
    await settle(t.page);
    await visit('check ' + id);
  }
  // The property switcher and the palette.
  // Clicked from the page: in a narrow window the switcher's button sits in the closed sidebar.
  await t.page.evaluate(() => document.getElementById('sw').click());
  await t.page.waitForSelector('#swpop:not([hidden])');
  await visit('property switcher');
  await t.page.keyboard.press('Escape');
  await t.page.evaluate(() => VekraPalette.open());
  await settle(t.page);
  await visit('palette');
  await t.page.keyboard.press('Escape');
  // The inspector on the first URL.
  await t.page.evaluate(() => VekraShell.go('urls'));
  await t.page.waitForSelector('#grid table[data-grid] tr.r');
  await t.page.click('#grid table[data-grid] tr.r >> nth=0');
  await t.page.waitForFunction(() => App.sel && !document.querySelector('.work').classList.contains('nosel'));
  await settle(t.page);
  await visit('inspector');
  await t.page.keyboard.press('Escape');
  // Settings, each section with every row shown.
  await settingsSections(t, (sec) => visit('Settings ' + sec));
  await t.page.keyboard.press('Escape');
  // The export sheet and its menu.
  await t.page.evaluate(() => document.getElementById('b-export').click());
  await t.page.waitForSelector('#kmenu .km-i');
  await visit('export menu');
  await t.page.keyboard.press('Escape');
  await t.page.evaluate(() => VekraExport.open());
  await t.page.waitForSelector('#xp-to');
  await settle(t.page);
  await visit('export sheet');
  await t.page.keyboard.press('Escape');
  // New Crawl: each step of the wizard for a typed site, up to its review.
  await t.page.evaluate(() => VekraWizard.open({}));
  await settle(t.page);
  await visit('wizard start');
  await t.page.click('#wz-main');
  await t.page.fill('#wz-start', 'shop.example');
  await t.page.waitForFunction(() => { const s = VekraWizard._state(); return s && s.info && s.info.for === 'shop.example' && !s.info.loading; }, null, { timeout: 10000 });
  const seen = new Set();
  for (let i = 0; i < 8; i++) {
    await settle(t.page);
    const step = await t.page.evaluate(() => { const st = VekraWizard._state(); return st && !document.getElementById('wz').hidden ? st.step : ''; });
    if (!step || seen.has(step)) break;
    seen.add(step);
    await visit('wizard ' + step);
    if (step === 'summary') break;
    await t.page.click('#wz-main');
  }
  await t.page.keyboard.press('Escape');
}

// A crawl running from its recorded transcript, on the page's clock: the live screen and each
// sidebar section it shows, at a few moments of the crawl.
async function walkLive(B, visit, opts = {}) {
  const tr = JSON.parse(require('fs').readFileSync(require('path').join(h.UI, 'test/transcripts/crawl.json'), 'utf8'));
  const config = { answers: { sites: tr.sites, chrome: { installed: true }, variants: { error: 'variants is not in this build yet' } },
    store: { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'companion send': { ok: true } },
    jobs: { crawl: { answerAfter: tr.answerAfter, events: tr.events } } };
  const t = await B.page({ config, clock: true, ua: opts.ua, storage: opts.storage });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate(() => { ['vekra-render', 'vekra-lighthouse', 'vekra-external'].forEach((k) => localStorage.setItem(k, 'off')); newCrawl(true); });
  await t.page.fill('#url', tr.start);
  await t.page.click('#b-start');
  for (const [at, ms] of [['early', 3000], ['midway', 20000], ['late', 60000]]) {
    await t.page.clock.runFor(ms);
    for (const sec of ['overview', 'progress', 'content', 'ai', 'dashboard', 'urls']) {
      await t.page.evaluate((x) => VekraShell.go(x), sec);
      await t.page.clock.runFor(800);
      await visit('live ' + at + ' ' + sec, t);
    }
  }
  await t.context.close();
}

// States a user reaches by doing something on the recorded crawl, beyond the screens walk() shows:
// the dashboard's editor with its library of blocks (left unsaved).
async function walkStates(t, visit) {
  await load(t, RUN);
  // Each sidebar screen's own tabs and views (its role="tab" buttons and its view menu), one after another.
  for (const s of await sections(t)) {
    await t.page.evaluate((x) => VekraShell.go(x), s);
    await t.page.waitForFunction((x) => App.section === x, s);
    await settle(t.page);
    const tabs = await t.page.evaluate(() => {
      const main = document.querySelector('.work') || document.body;
      const out = [];
      main.querySelectorAll('[role="tab"]').forEach((b, i) => { if (!b.closest('#nav') && b.getAttribute('aria-selected') !== 'true') out.push(['tab', i]); });
      main.querySelectorAll('select[data-gview] option').forEach((o, i) => { if (!o.selected) out.push(['view', o.value]); });
      return out.slice(0, 12);
    });
    for (const [kind, which] of tabs) {
      const done = await t.page.evaluate(([k, w]) => {
        const main = document.querySelector('.work') || document.body;
        if (k === 'tab') { const b = main.querySelectorAll('[role="tab"]')[w]; if (!b || b.closest('#nav')) return false; b.click(); return true; }
        const sel = main.querySelector('select[data-gview]');
        if (!sel) return false;
        sel.value = w;
        sel.dispatchEvent(new Event('change', { bubbles: true }));
        return true;
      }, [kind, which]);
      if (!done) continue;
      await settle(t.page);
      await visit(s + ' ' + kind + ' ' + which);
    }
  }
  await t.page.evaluate(() => VekraShell.go('dashboard'));
  await t.page.waitForSelector('#d-dup, #d-edit');
  // Clicked from the page: a sheet closing over it may still hold the rest of the window inert.
  const click = (sel) => t.page.evaluate((x) => document.querySelector(x).click(), sel);
  await click('#d-dup, #d-edit');
  await t.page.waitForSelector('#d-cancel');
  if (!(await t.page.$('#d-lib'))) await click('#d-libbtn');
  await t.page.waitForSelector('#d-lib');
  await settle(t.page);
  await visit('dashboard editor');
  await click('#d-cancel');
  // New Crawl for a list of URLs: its own steps in the step bar.
  await t.page.evaluate(() => VekraWizard.open({}));
  await settle(t.page);
  if (await t.page.$('#wz [data-w="kind:list"]')) {
    await click('#wz [data-w="kind:list"]');
    await settle(t.page);
    await visit('wizard list');
  }
  await t.page.keyboard.press('Escape');
}

// Each screen when the engine fails: every recorded answer but the property list and the crawl's data is
// the failure opts.error, so each sidebar screen, each Settings section and the export sheet show their
// failure states. Steps that cannot be reached when the engine fails are passed over.
async function walkFailing(B, visit, opts = {}) {
  const c = config(), fail = { error: opts.error || 'the engine failed' };
  for (const k of Object.keys(c.answers)) if (!['sites', 'crawl_data', 'chrome'].includes(k)) c.answers[k] = fail;
  for (const k of Object.keys(c.store)) if (!['prefs get', 'prefs put'].includes(k)) c.store[k] = fail;
  const t = await B.page({ config: c, ua: opts.ua, storage: opts.storage });
  await t.page.setViewportSize({ width: 1440, height: 900 });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  const tryStep = async (name, fn) => { try { await fn(); await settle(t.page); await visit('failing ' + name, t); } catch (e) { /* not reachable when the engine fails */ } };
  for (const run of [RUN, LOGS]) {
    await load(t, run);
    for (const s of await sections(t)) await tryStep(run + ' ' + s, async () => { await t.page.evaluate((x) => VekraShell.go(x), s); await t.page.waitForFunction((x) => App.section === x, s, { timeout: 5000 }); });
  }
  await load(t, RUN);
  await tryStep('inspector', async () => {
    await t.page.evaluate(() => VekraShell.go('urls'));
    await t.page.click('#grid table[data-grid] tr.r >> nth=0', { timeout: 5000 });
  });
  await t.page.keyboard.press('Escape');
  await tryStep('Settings', () => t.page.evaluate(() => VekraSettings.open({ section: 'General' })));
  for (const sec of await t.page.$$eval('#ssheet .snav [data-sec]', (b) => b.map((x) => x.getAttribute('data-sec'))).catch(() => [])) {
    await tryStep('Settings ' + sec, () => t.page.evaluate((x) => VekraSettings.open({ section: x }), sec));
  }
  await t.page.keyboard.press('Escape');
  await tryStep('export sheet', () => t.page.evaluate(() => VekraExport.open()));
  await t.page.keyboard.press('Escape');
  await tryStep('wizard', async () => { await t.page.evaluate(() => VekraWizard.open({})); await t.page.click('#wz-main', { timeout: 5000 }); await t.page.fill('#wz-start', 'shop.example', { timeout: 5000 }); });
  await t.page.keyboard.press('Escape');
  await t.context.close();
}

// Settings on the recorded answers of its own rows (the tools, the crawl data location and its checks, the
// alerts, the phone companion off and on, two properties' crawl settings), each section in Expert.
async function walkSettings(B, visit, opts = {}) {
  const FX = h.fixture('settings');
  const T0 = Date.parse('2026-10-27T09:00:00-05:00') / 1000;
  const sites = ['acme.example', 'blog.example'].map((host, i) => ({ host, crawls: [{ host, run: `${host}-20261026-0900`, started_at: T0 - 86400 * (i + 1), state: 'done', kind: 'crawl', urls: 120, findings: 10, checks: 300, html200: 100 }] }));
  for (const companion of [FX.companion, FX.companionOn]) {
    const config = {
      answers: { sites, tools: { $by: 'action', values: { status: FX.tools } }, connections: h.fixture('connections') },
      store: { 'prefs get': FX.prefs, 'prefs put': { ok: true }, 'location get': FX.location, 'location check': { $by: 'arg', values: FX.locationChecks },
        'slots get': FX.slots.free, 'crawlsettings get': FX.crawlsettings, 'alerts get': FX.alerts, 'alerts read': { ...FX.alerts, unread: 0 },
        'companion get': { $value: companion }, 'follow get': { shares: [] }, 'schedule get': { running: [], schedules: [] } },
    };
    const t = await B.page({ config, ua: opts.ua, storage: opts.storage });
    await t.page.setViewportSize({ width: 1440, height: 900 });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => window.App && App.loaded && window.VekraSettings);
    await settingsSections(t, (sec) => visit('settings ' + sec, t));
    await t.context.close();
  }
}

// The crawl tools on the engine's answers recorded from two crawls of a generated site (the Crawl
// Map with its graph, Migration and Staging, External Links, Link Opportunities, robots.txt and the rest).
async function walkTools(B, visit, opts = {}) {
  const REC = h.fixture('tools-recorded');
  const store = { 'issuediff get': { error: 'issuediff is not recorded here' }, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true },
    'plan get': { items: [] }, 'plan put': { ok: true }, 'csvfile put': { name: 'export.csv' } };
  for (const k of Object.keys(REC.store)) if (!/^source_search /.test(k)) store[k] = REC.store[k];
  const config = { answers: { sites: REC.sites, crawl_data: REC.crawl_data, connections: { google: { connected: false } }, export_crawl: { $by: 'dest', values: { '': REC.export_list } } }, store };
  const t = await B.page({ config, ua: opts.ua, storage: opts.storage });
  await t.page.setViewportSize({ width: 1440, height: 900 });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await load(t, REC.runs.b);
  for (const sec of await t.page.evaluate(() => K.CRAWL_TOOLS.concat(['migrate']))) {
    await t.page.evaluate((x) => VekraShell.go(x), sec);
    await t.page.waitForFunction((x) => App.section === x, sec);
    await settle(t.page);
    await visit('tools ' + sec, t);
  }
  await t.context.close();
}

module.exports = { config, booted, walk, walkStates, walkLive, walkTools, walkFailing, walkSettings, settle, RUNS, RUN };
