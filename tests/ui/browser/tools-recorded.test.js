'use strict';
// The tool screens on the engine's own answers, recorded by
// ui/test/record-tools.js from two crawls of a generated site (the contract
// test keeps them in step with the engine): Migration and Staging, External
// Links, Link Opportunities, the Crawl Map, Custom Search & Extraction, the
// export panel's sitemap, workbook and Google Drive rows, and Verify Fix's
// re-fetch job. Each screen shows what the answer holds, and no error state.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const REC = h.fixture('tools-recorded');
const A = REC.runs.a, RUN = REC.runs.b;
const W = REC.store;
function config(extra = {}) {
  const store = { 'issuediff get': { error: 'issuediff is not recorded here' }, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'plan get': { items: [] }, 'plan put': { ok: true },
    'csvfile put': { name: 'export.csv' } };
  for (const k of Object.keys(W)) if (!/^source_search /.test(k)) store[k] = W[k];
  return {
    answers: { sites: REC.sites, crawl_data: REC.crawl_data, connections: { google: { connected: !!extra.google, email: extra.google ? 'owner@example.com' : '' } }, export_crawl: { $by: 'dest', values: { '': REC.export_list } },
      source_search: { $by: 'spec', values: { [JSON.stringify({ mode: 'contains', q: 'soil', regex: false, case: false })]: W['source_search contains'],
        [JSON.stringify({ mode: 'extract', q: '//h2', regex: false, case: false, kind: 'xpath', expr: '//h2', out: 'text', attr: '' })]: W['source_search extract'] } } },
    store, jobs: extra.jobs,
  };
}
async function open(t, sec) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => loadCrawl(r), RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  if (sec) await t.page.evaluate((s) => VekraShell.go(s), sec);
}
const cells = (t, id) => t.page.$$eval(`[data-ktbl="${id}"] tbody tr`, (els) => els.map((e) => [...e.cells].map((c) => c.innerText.replace(/\s+/g, ' ').trim())));
const bare = (u) => u.replace(/^https?:\/\//, '');

test('Migration and Staging on the recorded comparison of the two crawls: every old URL with its match, then each difference', async () => {
  const t = await B.page({ config: config() });
  await open(t, 'migrate');
  await t.page.waitForSelector('#mg-a');
  // The map goes from the first crawl to the second one.
  await t.page.selectOption('#mg-a', A);
  await t.page.selectOption('#mg-b', RUN);
  await t.page.click('.mg [data-krun]');
  await t.page.waitForSelector('[data-ktbl="mg-map"]');
  const map = await cells(t, 'mg-map');
  assert.strictEqual(map.length, W['compare2 redirects'].rows.length);
  assert.ok(map.every((r) => r[3] === 'High'), JSON.stringify(map));
  await t.page.click('[data-mgmode="diff"]');
  await t.page.click('.mg [data-krun]');
  await t.page.waitForSelector('[data-ktbl="mg-diff"]');
  const diff = await cells(t, 'mg-diff');
  assert.deepStrictEqual(diff.map((r) => r[0]).sort(), W['compare2 diff'].rows.map((r) => r.path).sort());
  assert.ok(diff.some((r) => r.includes('About Us and Our Garden')), 'the changed title');
  assert.doesNotMatch(await t.page.innerText('.mg'), /Failed|could not/i);
  await t.clean();
});

test('External Links and Link Opportunities on the recorded answers: the broken partner page and the unlinked mention', async () => {
  const t = await B.page({ config: config() });
  await open(t, 'external');
  await t.page.waitForSelector('.ex .kstrip');
  const ex = W['external get'];
  // Read as words: the explanation buttons are tested on their own.
  await t.page.addStyleTag({ content: '.kinfo { display: none !important; }' });
  const cards = await t.page.$$eval('.ex .kstrip .ks', (els) => els.map((e) => e.innerText.replace(/\s+/g, ' ').trim()));
  assert.strictEqual(cards[0], ex.kinds.not_found + ' Broken URLs');
  assert.match(cards[1], new RegExp('^' + ex.total + ' External URLs ' + ex.link_total + ' links from ' + ex.pages_linking + ' HTML pages'));
  await t.page.click('[data-exkind="broken"]');
  assert.deepStrictEqual((await cells(t, 'ex-urls')).map((r) => r[0]), ex.urls.filter((u) => u.kind === 'not_found').map((u) => bare(u.url)));
  await t.page.evaluate(() => VekraShell.go('linkops'));
  await t.page.waitForSelector('.lo [data-krun]');
  await t.page.click('.lo .kstate [data-krun]');
  await t.page.waitForSelector('[data-ktbl="lo-res"]');
  const rows = await cells(t, 'lo-res');
  const lo = W['linkops get'].rows;
  assert.strictEqual(rows.length, lo.length);
  assert.strictEqual(rows[0][2], lo[0].phrase);
  await t.clean();
});

test('the Crawl Map on the recorded link graph: every URL on the map, none hung from a hub for a missing parent', async () => {
  const t = await B.page({ config: config() });
  await open(t, 'map');
  await t.page.waitForSelector('#map-cv');
  const g = W['graph get'];
  assert.match(await t.page.innerText('.mpbarline .kt-c'), new RegExp('^' + g.nodes.length + ' pages$'));
  assert.deepStrictEqual(await t.page.$$eval('.mphub', (els) => els.length), 0, 'every URL hangs from the page that found it');
  await t.clean();
});

test('Custom Search & Extraction on the recorded searches: the pages holding a word, the values of an XPath', async () => {
  const t = await B.page({ config: config() });
  await open(t, 'search');
  await t.page.waitForSelector('.ss');
  await t.page.fill('#ss-q', 'soil');
  await t.page.press('#ss-q', 'Control+Enter');
  await t.page.waitForSelector('[data-ktbl="ss-res"]');
  assert.deepStrictEqual((await cells(t, 'ss-res')).map((r) => r[0]), W['source_search contains'].hits.map((x) => new URL(x.url).pathname));
  await t.page.click('[data-ssmode="extract"]');
  await t.page.fill('#ss-q', '//h2');
  await t.page.press('#ss-q', 'Control+Enter');
  await t.page.waitForFunction(() => /Our story/.test((document.querySelector('[data-ktbl="ss-res"]') || {}).innerText || ''));
  assert.strictEqual((await cells(t, 'ss-res')).length, W['source_search extract'].hits.length);
  await t.clean();
});

test('the export panel on the recorded answers: the sitemap and the workbook name their files; Google Drive, with no sign-in in the engine, asks to connect Google', async () => {
  const t = await B.page({ config: config({ google: true }) });
  await open(t, null);
  await t.page.click('#b-export');
  await t.page.click('#kmenu .km-i >> text=Audit Report (PDF)');
  await t.page.waitForSelector('#xp-to');
  await t.page.click('[data-xp="sitemap"]');
  const sm = W['sitemap make'];
  await t.page.waitForFunction((n) => (document.getElementById('xpres-sitemap') || {}).innerText.indexOf(n) >= 0, sm.files[0].name);
  assert.match(await t.page.innerText('#xpres-sitemap'), new RegExp('^' + sm.urls + ' URLs: '));
  await t.page.click('[data-xp="xlsx"]');
  const wb = W['xlsx make'];
  await t.page.waitForFunction(() => /flags?, compared with the previous crawl/.test((document.getElementById('xpres-xlsx') || {}).innerText || ''));
  // flags counts the checks that flagged, rows their flags: each figure under its own word.
  assert.match(await t.page.innerText('#xpres-xlsx'), new RegExp(wb.flags + ' checks with flags, ' + wb.rows + ' flags, compared with the previous crawl\\. ' + wb.file.split('/').pop().replace(/[.()]/g, '\\$&')));
  await t.page.click('[data-xp="drive"]');
  await t.page.waitForFunction(() => /Connect Google in Settings, Connections first/.test((document.getElementById('xpres-xlsx') || {}).innerText || ''));
  assert.match(await t.page.innerText('#xpres-xlsx'), /Connect…/);
  await t.clean();
});

test('Verify Fix with the recorded re-fetch job: its end line counts the URLs re-fetched', async () => {
  const t = await B.page({ config: config({ jobs: { refetch: { events: [{ at: 50, line: 'STEP 1/3 re-fetching 1 URL' }, { at: 100, end: REC.refetch }] } } }) });
  await open(t, null);
  await t.page.waitForFunction(() => App.issues && App.issues.length);
  const id = await t.page.evaluate(() => App.issues.filter((i) => (App.byCheck[i.check_id] || []).length === 1)[0].check_id);
  await t.page.evaluate((c) => { VekraVerify.start(c); }, id);
  await t.page.waitForFunction(() => /Re-fetched/.test((document.getElementById('j-step') || {}).innerText || ''));
  assert.match(await t.page.innerText('#j-step'), new RegExp('^Re-fetched ' + REC.refetch.result.refetched + ' URLs in \\d+ seconds; checks and tickets updated\\.'));
  await t.page.waitForFunction((c) => App.verifyRes[c], id);
  await t.clean();
});
