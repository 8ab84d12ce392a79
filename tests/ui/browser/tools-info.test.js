'use strict';
// The "i" buttons of the tool screens: each figure, column and control named
// below carries its button, and the button opens its own explanation (the
// entry's title in the floating tooltip). Recorded engine answers for the
// crawl-reading tools; a crawl with looked-up backlinks and AI answers for
// Backlinks and AI Prompts.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const REC = h.fixture('tools-recorded');
const A = REC.runs.a, RUN = REC.runs.b;
function recorded() {
  const store = { 'issuediff get': { error: 'issuediff is not recorded here' }, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'plan get': { items: [] } };
  for (const k of Object.keys(REC.store)) if (!/^source_search /.test(k)) store[k] = REC.store[k];
  return { answers: { sites: REC.sites, crawl_data: REC.crawl_data, connections: { google: { connected: false } } }, store };
}
function linked() {
  const d = JSON.parse(JSON.stringify(h.fixture('crawl-data')));
  d.pages[0].bl_refdomains = 40; d.pages[0].bl_backlinks = 900; d.pages[0].bl_rating = 55;
  const gone = d.pages.findIndex((p) => Number(p.status) >= 400);
  d.pages[gone].bl_refdomains = 3; d.pages[gone].bl_backlinks = 7;
  d.backlinks = { name: 'Ahrefs', rating: 'URL Rating', found: 2 };
  d.prompts = { names: ['Intent'], values: { Intent: { [d.pages[0].url]: 'Informational' } }, meta: { Intent: { prompt: 'Classify', provider: 'ollama', model: 'llama3', input: 'text' } } };
  const prompts = [{ name: 'Intent', prompt: 'Classify', provider: 'ollama', model: 'llama3', input: 'text' }];
  return { run: 'example.com-20261027-1100', config: {
    answers: { sites: h.fixture('audit-sites'), crawl_data: d, connections: { keys: { ahrefs: true } } },
    store: { 'issuediff get': h.fixture('issuediff'), 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'schedule get': { schedules: [] },
      'aiprompts get': { prompts }, 'aiprompts models': { prompts, models: { ollama: { ok: true, models: ['llama3'] } } } } } };
}
const click = (sel) => async (p) => { await p.click(sel); };
const CASES = [
  ['Crawl Map', 'map', [async (p) => p.waitForSelector('#mp-color')], ['tmLayout', 'tmColor', 'tmKey', 'tmDepths']],
  ['Site Structure segments', 'structure', [async (p) => {
    await p.evaluate(() => { localStorage.setItem('vekra-segments:' + String(crawlMeta().host).replace(/^www\./, ''), JSON.stringify([{ name: 'Shop', rx: '/shop' }])); VekraExtras.applySegments(); VekraShell.go('structure'); });
    await p.waitForSelector('#st-segbox table');
  }], ['tsSegment', 'tsSegHtml', 'tsSegCodes', 'tsSegFlagged', 'tsDepth']],
  ['robots.txt Tester', 'robots', [async (p) => p.waitForSelector('.rbcrawl')], ['trCrawler', 'trFor', 'trOwnGroup', 'trHome', 'trFoundBlocked', 'trLineUrls']],
  ['Redirect Map', 'migrate', [async (p) => { await p.selectOption('#mg-a', A); await p.selectOption('#mg-b', RUN); await p.click('.mg [data-krun]'); await p.waitForSelector('[data-ktbl="mg-map"]'); }],
    ['tgOld', 'tgHigh', 'tgMedium', 'tgLow', 'tgNone', 'tgNew', 'tgMatch', 'tgConf']],
  ['Staging vs. Production', 'migrate', [async (p) => { await p.selectOption('#mg-a', A); await p.selectOption('#mg-b', RUN); await p.click('[data-mgmode="diff"]'); await p.click('.mg [data-krun]'); await p.waitForSelector('[data-ktbl="mg-diff"]'); }],
    ['tgDStatus', 'tgDNoindex', 'tgDCanonical', 'tgDContent', 'tgDOnly', 'tgPath', 'tgDiff', 'tgStaging', 'tgProd']],
  ['External Links summary', 'external', [async (p) => p.waitForSelector('[data-ktbl="ex-depth"]')],
    ['txBroken', 'txUrls', 'txDomains', 'txSub', 'txHtml', 'txDownload', 'txResult', 'txType', 'txDepth', 'txPages']],
  ['External Links URLs', 'external', [click('[data-extab="urls"]'), async (p) => p.waitForSelector('[data-ktbl="ex-urls"]')], ['txResult', 'txFinal', 'txType', 'txPages', 'txLinks', 'txRel', 'txDepth']],
  ['External Links domains', 'external', [click('[data-extab="domains"]'), async (p) => p.waitForSelector('[data-ktbl="ex-domains"]')], ['txDomain', 'txUrls', 'txLinks', 'txPages', 'txDomBroken', 'txDomBlocked', 'txDomRedirect']],
  ['External Outlinks', 'external', [click('[data-extab="links"]'), async (p) => p.waitForSelector('[data-ktbl="ex-links"]')], ['txAnchor', 'txRel', 'txResult', 'txSrc']],
  ['Link Opportunities', 'linkops', [click('.lo [data-krun]'), async (p) => p.waitForSelector('[data-ktbl="lo-res"]')],
    ['tlLinks', 'tlTargets', 'tlTopics', 'tlTarget', 'tlAnchor', 'tlSource', 'tlContext', 'tlInlinks', 'linkscore']],
  ['Backlinks most linked', 'backlinks', [async (p) => p.waitForSelector('[data-ktbl="bl-top"]')], ['tbLooked', 'tbRefdom', 'tbBacklinks', 'tbReclaim', 'tbRating', 'linkscore', 'tbInlinks'], true],
  ['Backlinks to reclaim', 'backlinks', [click('.bl .seg [data-bltab="reclaim"]'), async (p) => p.waitForSelector('[data-ktbl="bl-reclaim"]')], ['tUrl', 'tbRedirectTo', 'tbRefdom', 'tbBacklinks'], true],
  ['AI Prompts', 'prompts', [async (p) => p.waitForSelector('[data-ktbl="ap-res"]')], ['tpUrl', 'tp:Intent'], true],
];

test('the tool screens: each figure, column and control carries its "i" button, and each button opens its own explanation', async () => {
  const L = linked();
  for (const [name, sec, steps, keys, own] of CASES) {
    const cfg = own ? L.config : recorded();
    const run = own ? L.run : RUN;
    const t = await B.page({ config: cfg });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => App.loaded);
    await t.page.evaluate((r) => loadCrawl(r), run);
    await t.page.waitForFunction((r) => App.data && App.run === r, run);
    await t.page.evaluate((s) => VekraShell.go(s), sec);
    for (const s of steps) await s(t.page);
    const shown = await t.page.$$eval('#grid [data-info]', (els) => [...new Set(els.filter((e) => e.checkVisibility()).map((e) => e.getAttribute('data-info')))]);
    assert.deepStrictEqual(keys.filter((k) => !shown.includes(k)), [], name + ': buttons missing; shown: ' + shown.join(' '));
    for (const k of keys) {
      const title = await t.page.evaluate((key) => VekraInfo.get(key).title, k);
      await t.page.locator(`#grid [data-info="${k}"]:visible`).first().dispatchEvent('click', {}, { timeout: 5000 }).catch((e) => { throw new Error(name + ': ' + k + ': ' + e.message.split('\n')[0]); });
      assert.strictEqual(await t.page.innerText('#kinfo b'), title, name + ': ' + k);
      await t.page.keyboard.press('Escape');
    }
    assert.doesNotMatch(await t.page.innerText('#grid'), /Failed/, name);
    await t.clean();
  }
});
