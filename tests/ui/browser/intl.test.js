'use strict';
// The International and Local SEO views against the fake shell: the view
// choice in the grid bar is kept; the Hreflang Matrix marks a missing return
// link and names the target, a cell opens its URL; Markets reads the engine
// once; the Local Rank Grid estimates its calls and sends the form; the
// Listings Check prices Live as Priority. Screenshots light and dark.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
const S = 'https://www.example.com';
function config(extra = {}) {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data') } } },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': h.fixture('pagefacts-intl'), 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'cloudflare status': { set: false },
      'companion send': { ok: true }, 'localseo get': h.fixture('localseo'), 'localseo grid': { ok: true }, 'localseo listings': { ok: true }, 'localseo collect': { ok: true },
      'international get': { versions: [{ code: 'en', region: '', urls: [S + '/'], pages: 1, indexable: 1, pages_all: [S + '/'], clicks: 40, clicks_by: [['us', 30], ['gb', 10]], own_clicks: 0, sessions: 0, sessions_by: [] },
        { code: 'de', region: '', urls: [S + '/about'], pages: 1, indexable: 1, pages_all: [S + '/about'], clicks: 3, clicks_by: [['de', 3]], own_clicks: 0, sessions: 0, sessions_by: [] }], gsc: true, ga4: false, days: 90, accept_language: '2 of 2 pages answer in one language' },
      ...extra },
  };
}
async function opened(section, opts = {}) {
  const t = await B.page({ config: config(opts.store), colorScheme: opts.colorScheme, storage: opts.storage });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); }, RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  await t.page.evaluate((s) => VekraShell.go(s), section);
  return t;
}
const calls = (t, cmd, action) => t.page.evaluate(([c, a]) => __VEKRA_FAKE__.log.filter((e) => e.cmd === 'store' && e.args.cmd === c && e.args.action === a), [cmd, action]);

test('International: the view choice is kept; the matrix marks No Return Link naming the target; a cell opens its URL; Markets is read once', async () => {
  const t = await opened('hreflang');
  await t.page.waitForSelector('.catmain [data-gview]');
  assert.deepStrictEqual(await t.page.$$eval('.catmain [data-gview] option', (o) => o.map((x) => x.textContent)), ['HTML Pages', 'Hreflang Matrix', 'Markets']);
  await t.page.selectOption('.catmain [data-gview]', 'matrix');
  await t.page.waitForSelector('.hmatrix table');
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-view-hreflang')), 'matrix');
  const strip = await t.page.$$eval('.catmain .kstrip .ks', (els) => els.map((e) => e.innerText.replace(/\s+/g, ' ').trim()));
  assert.match(strip.join(' | '), /^2 Hreflang Sets.* \| 3 Languages and Regions.* \| 1 Set With Problems.* \| 1 Complete Sets/);
  const heads = await t.page.$$eval('.hmatrix thead th', (th) => th.map((x) => x.getAttribute('data-k') + '=' + x.textContent.replace(/i$/, '').trim()));
  assert.deepStrictEqual(heads.slice(0, 3).map((x) => x.split('=')[0]), ['hm_set', 'hm_langs', 'hm_issues']);
  assert.deepStrictEqual(heads.slice(3).map((x) => x.split('=')[1]), ['en', 'de', 'fr', 'x-default']);
  const bad = await t.page.$$eval('.hmatrix [data-hmurl]', (c) => c.map((x) => [x.getAttribute('data-hmurl'), x.textContent, x.title]));
  const contact = bad.find((c) => c[0] === 'https://www.example.com/contact');
  assert.deepStrictEqual(contact, ['https://www.example.com/contact', 'No Return Link', 'https://www.example.com/contact: No Return Link (not listed back by https://www.example.com/category/tools)']);
  assert.deepStrictEqual(bad.find((c) => c[0] === 'https://www.example.com/category/tools').slice(1), ['No Return Link', 'https://www.example.com/category/tools: No Return Link (carries no hreflang of its own)']);
  assert.strictEqual(bad.filter((c) => c[1] === 'Linked Both Ways').length, 3, 'the home page set is complete, x-default included');
  const firstRow = await t.page.$eval('.hmatrix tbody tr.r td', (td) => td.innerText);
  assert.match(firstRow, /category\/tools|contact/, 'the set with problems first');
  await t.page.click('.hmatrix [data-hmurl="https://www.example.com/category/tools"]');
  await t.page.waitForFunction(() => App.sel && App.sel.key === 'https://www.example.com/category/tools');
  await h.shot(t.page, 'hreflang-matrix-light');
  await t.page.selectOption('.catmain [data-gview]', 'markets');
  await t.page.waitForSelector('table[data-grid="hreflang:markets"]');
  const mk = await t.page.$$eval('table[data-grid="hreflang:markets"] tbody tr.r', (r) => r.map((x) => x.innerText.replace(/\s+/g, ' ').trim()));
  assert.strictEqual(mk.length, 2);
  assert.match(mk[0], /^en .*40 US 30, GB 10 Own Market/);
  assert.match(await t.page.innerText('.catmain'), /No GA4 Sessions by Country/);
  assert.match(await t.page.innerText('.catmain'), /Accept-Language test \(TE-020\): 2 of 2 pages answer in one language\./);
  await t.page.evaluate(() => { VekraShell.go('overview'); VekraShell.go('hreflang'); });
  await t.page.waitForSelector('table[data-grid="hreflang:markets"]');
  assert.strictEqual((await calls(t, 'international', 'get')).length, 1, 'Markets is asked once per crawl');
  assert.deepStrictEqual(t.outside, []);
  await t.clean();
});

test('the Hreflang Matrix in the dark', async () => {
  const t = await opened('hreflang', { colorScheme: 'dark', storage: { 'vekra-view-hreflang': 'matrix', 'vekra-theme': 'dark' } });
  await t.page.waitForSelector('.hmatrix table');
  await h.shot(t.page, 'hreflang-matrix-dark');
  await t.clean();
});

test('Local SEO: Locations first; the Local Rank Grid estimates 98 calls for 7 × 7 and two searches, sends the form in miles, and draws the last grid', async () => {
  const t = await opened('local');
  await t.page.waitForSelector('table[data-grid="local:locations"]');
  const locs = await t.page.$$eval('table[data-grid="local:locations"] tbody tr.r', (r) => r.map((x) => x.innerText.replace(/\s+/g, ' ').trim()));
  assert.strictEqual(locs.length, 2);
  assert.match(locs.join('\n'), /Example Garden Store.*Could Add 1.*Differs: phone/);
  assert.match(locs.join('\n'), /Lacks name and address/);
  await t.page.selectOption('.catmain [data-gview]', 'grid');
  await t.page.waitForSelector('.lsform');
  await t.page.fill('[data-gf="searches"]', 'plumber\nemergency plumber');
  await t.page.dispatchEvent('[data-gf="searches"]', 'change');
  await t.page.waitForFunction(() => /98 calls/.test(document.querySelector('.lsest').innerText));
  const est = await t.page.innerText('.lsest');
  assert.match(est, /^98 calls 49 points × 2 searches at \$0\.0006: about \$0\.06, never more than your cap of \$2\.00\./);
  assert.deepStrictEqual(await t.page.$$eval('[data-gf="spacing"] option', (o) => o.map((x) => x.textContent)), ['0.5 mi', '1 mi', '2 mi', '5 mi'], 'a US location measures in miles');
  const cells = await t.page.$$eval('.lgrid .lgc', (c) => c.map((x) => [x.className, x.textContent]));
  assert.strictEqual(cells.length, 25);
  assert.match(cells[12][0], /lgmid/, 'the centre of a 5 × 5 grid is row 2, column 2');
  assert.match(await t.page.innerText('.catmain'), /2 points still in DataForSEO's queue/);
  await h.shot(t.page, 'local-rank-grid-light');
  await t.page.click('[data-lsrun="grid"]');
  await t.page.waitForFunction(() => __VEKRA_FAKE__.log.filter((e) => e.cmd === 'store' && e.args.cmd === 'localseo' && e.args.action === 'get').length >= 2);
  const sent = JSON.parse((await calls(t, 'localseo', 'grid'))[0].args.input);
  assert.deepStrictEqual({ ...sent, location: sent.location.page }, { location: S + '/contact', searches: ['plumber', 'emergency plumber'], size: 7, spacing: 1, unit: 'mi', queue: 'standard', cap: 2 });
  assert.strictEqual((await calls(t, 'localseo', 'grid'))[0].args.arg, 'example.com');
  await t.page.selectOption('[data-gf="queue"]', 'live');
  await t.page.selectOption('.catmain [data-gview]', 'listings');
  await t.page.waitForSelector('table[data-grid="local:listings"]');
  assert.match(await t.page.innerText('.lsest'), /^1 location One call each at \$0\.003/, 'Live is priced as Priority');
  await t.page.click('[data-lsrun="listings"]');
  await t.page.waitForFunction(() => __VEKRA_FAKE__.log.some((e) => e.cmd === 'store' && e.args.cmd === 'localseo' && e.args.action === 'listings'));
  const ls = JSON.parse((await calls(t, 'localseo', 'listings'))[0].args.input);
  assert.strictEqual(ls.queue, 'priority');
  assert.deepStrictEqual(ls.locations.map((l) => l.name), ['Example Garden Store'], 'only named locations are looked up');
  await t.clean();
});

test('the Local Rank Grid in the dark', async () => {
  const t = await opened('local', { colorScheme: 'dark', storage: { 'vekra-view-local': 'grid', 'vekra-theme': 'dark' } });
  await t.page.waitForSelector('.lgrid');
  await h.shot(t.page, 'local-rank-grid-dark');
  await t.clean();
});

// Each view's figures and column heads carry their explanation button, keyed
// as the table of explanations names them; a missing entry would draw none.
test('International and Local SEO: every figure and column head of each view carries its explanation', async () => {
  const t = await opened('hreflang', { storage: { 'vekra-view-hreflang': 'matrix' } });
  const keys = async (sel) => t.page.$$eval(sel + ' .kinfo', (b) => b.map((x) => x.getAttribute('data-info')));
  const heads = (sel) => t.page.$$eval(sel + ' thead th', (th) => th.map((x) => [x.getAttribute('data-k'), (x.querySelector('.kinfo') || {}).getAttribute ? x.querySelector('.kinfo').getAttribute('data-info') : null]));
  await t.page.waitForSelector('.hmatrix table');
  assert.deepStrictEqual(await keys('.catmain .kstrip'), ['hmSets', 'hmCodes', 'hmBad', 'hmOk']);
  const hm = await heads('.hmatrix');
  assert.deepStrictEqual(hm.slice(0, 3), [['hm_set', 'col_hm_set'], ['hm_langs', 'col_hm_langs'], ['hm_issues', 'col_hm_issues']]);
  assert.deepStrictEqual([...new Set(hm.slice(3).map((x) => x[1]))], ['col_hm_code'], 'every code column shares one explanation');
  await t.page.selectOption('.catmain [data-gview]', 'markets');
  await t.page.waitForSelector('table[data-grid="hreflang:markets"]');
  assert.deepStrictEqual(await keys('.catmain .kstrip'), ['mkVersions', 'mkRegions', 'mkClicks', 'mkOff']);
  for (const [k, info] of await heads('table[data-grid="hreflang:markets"]')) assert.strictEqual(info, 'col_' + k);
  await t.page.evaluate(() => VekraShell.go('local'));
  await t.page.waitForSelector('table[data-grid="local:locations"]');
  assert.deepStrictEqual(await keys('.catmain .kstrip'), ['loPages', 'loMarked', 'loUnmarked', 'loIndexable']);
  for (const [k, info] of await heads('table[data-grid="local:locations"]')) if (k !== 'url') assert.strictEqual(info, 'col_' + k);
  await t.page.selectOption('.catmain [data-gview]', 'grid');
  await t.page.waitForSelector('.lgrid');
  assert.deepStrictEqual([...new Set(await keys('.catmain'))], ['lgCost', 'lgAvg', 'lgTop3', 'lgFound']);
  await t.page.selectOption('.catmain [data-gview]', 'listings');
  await t.page.waitForSelector('table[data-grid="local:listings"]');
  assert.deepStrictEqual(await t.page.$$eval('.catmain .lsest .kinfo, .catmain .kstrip .kinfo', (b) => b.map((x) => x.getAttribute('data-info'))), ['lsCost', 'lsAsked', 'lsFound', 'lsDiff']);
  for (const [k, info] of await heads('table[data-grid="local:listings"]')) assert.strictEqual(info, 'col_' + k);
  await t.page.hover('.catmain .kstrip .kinfo[data-info="lsDiff"]');
  await t.page.waitForSelector('#kinfo:not([hidden])');
  assert.match(await t.page.innerText('#kinfo'), /^Profiles That Differ\s+.*LO-913/s);
  await t.clean();
});

test('Local SEO: Locations and Listings Check export as locations and listings files; the Hreflang Matrix keeps its grid name', async () => {
  const t = await opened('local', { store: { 'csvfile put': { name: 'x.csv' } } });
  const saved = async (kind) => {
    await t.page.evaluate((k) => VekraGrid.csv(k), kind);
    const puts = await calls(t, 'csvfile', 'put');
    return puts[puts.length - 1].args.arg;
  };
  await t.page.waitForSelector('table[data-grid="local:locations"]');
  assert.match(await saved('url'), /^example-com-locations-\d{4}-\d\d-\d\d\.csv$/);
  await t.page.selectOption('.catmain [data-gview]', 'listings');
  await t.page.waitForSelector('table[data-grid="local:listings"]');
  assert.match(await saved('listing'), /^example-com-listings-\d{4}-\d\d-\d\d\.csv$/);
  await t.page.evaluate(() => { localStorage.setItem('vekra-view-hreflang', 'matrix'); VekraShell.go('hreflang'); });
  await t.page.waitForSelector('.hmatrix table');
  assert.match(await saved('hmatrix'), /^example-com-hreflang-matrix-\d{4}-\d\d-\d\d\.csv$/);
  await t.clean();
});

test('International pages table: the Hreflang Languages cell lists each language with its target as its tooltip', async () => {
  const t = await opened('hreflang', { storage: { 'vekra-view-hreflang': 'pages' } });
  await t.page.waitForSelector('.catmain thead th[data-k="hl_langs"]');
  const cells = await t.page.evaluate(() => {
    const table = document.querySelector('.catmain thead th[data-k="hl_langs"]').closest('table');
    const ks = [...table.querySelectorAll('thead th')].map((th) => th.getAttribute('data-k'));
    return [...table.querySelectorAll('tbody tr.r')].map((tr) => {
      const td = tr.children, cell = td[ks.indexOf('hl_langs')].firstElementChild;
      return [td[ks.indexOf('url')].querySelector('[data-ourl]').getAttribute('data-ourl'), cell.textContent, cell.title];
    });
  });
  const cases = [
    [S + '/', 'en, de, x-default', 'en: https://www.example.com/\nde: https://www.example.com/about\nx-default: https://www.example.com/'],
    [S + '/about', 'de, en', 'de: https://www.example.com/about\nen: https://www.example.com/'],
    [S + '/contact', 'en, fr', 'en: https://www.example.com/contact\nfr: https://www.example.com/category/tools'],
    [S + '/category/tools', '–', 'No hreflang on this URL'],
  ];
  for (const [url, text, tip] of cases) {
    const c = cells.find((x) => x[0] === url);
    assert.ok(c, url + ' is listed: ' + JSON.stringify(cells.map((x) => x[0])));
    assert.deepStrictEqual(c.slice(1), [text, tip], url);
  }
});
