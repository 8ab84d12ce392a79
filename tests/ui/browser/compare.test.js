'use strict';
// Compare Crawls with the fake shell: two recorded crawls of one property list
// new, removed and changed URLs and new and resolved flags; Swap Crawls turns
// them around; a property with one crawl says it needs two; a failed read
// shows its last line with Run Again.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RB = 'example.com-20261027-1100', RA = 'example.com-20261026-1010';
const DOC_B = h.fixture('crawl-data');
// Crawl A: the same site a day earlier, with a page since removed, one page not yet there,
// another title, and a flag since resolved. A title holding markup stays text.
function docA() {
  const a = JSON.parse(JSON.stringify(DOC_B));
  const last = a.pages.pop();
  a.pages.push({ ...a.pages[1], url: 'https://www.example.com/retired', title: '<img src=x onerror="window.__hit=1">Retired' });
  a.pages[3].title = 'An older title';
  a.findings = a.findings.filter((f) => f.url !== last.url);
  a.findings.push({ check_id: DOC_B.findings[0].check_id, url: a.pages[0].url, severity: 'fail', evidence: 'gone since' });
  return a;
}
function config(extra = {}) {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RB]: DOC_B, [RA]: docA() }, ...(extra.crawl || {}) }, connections: {} },
    store: { 'issuediff get': h.fixture('issuediff'), 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'schedule get': [], ...(extra.store || {}) },
  };
}
const rows = (t, id, col) => t.page.$$eval(`[data-ktbl="${id}"] tbody tr`, (els, c) => els.map((e) => (e.cells[c] ? e.cells[c].innerText.trim() : '')), col);

test('Compare opened from the older crawl still reads older → newer: the open crawl is the Baseline of the one after it', async () => {
  // The property's two crawls: A is the older, and the oldest.
  const cfg = config();
  cfg.answers.sites = h.fixture('audit-sites').map((x) => (x.host === 'example.com' ? { ...x, crawls: x.crawls.filter((c) => c.run === RA || c.run === RB) } : x));
  const t = await B.page({ config: cfg });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); }, RA);
  await t.page.waitForFunction((r) => App.data && App.run === r, RA);
  await t.page.evaluate(() => VekraShell.go('compare'));
  await t.page.waitForSelector('.cmp [data-ktbl]');
  assert.strictEqual(await t.page.$eval('#cp-a', (e) => e.value), RA, 'the older crawl is the Baseline');
  assert.strictEqual(await t.page.$eval('#cp-b', (e) => e.value), RB);
  await t.clean();
});

test('two crawls of one property: new, removed and changed URLs, new and resolved flags; Swap Crawls turns them around', async () => {
  const t = await B.page({ config: config() });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); }, RB);
  await t.page.waitForFunction(() => App.data);
  await t.page.evaluate(() => VekraShell.go('compare'));
  await t.page.waitForSelector('.cmp [data-ktbl]');
  assert.strictEqual(await t.page.$eval('#cp-a', (e) => e.value), RA, 'A is the crawl just older than B');
  assert.strictEqual(await t.page.$eval('#cp-b', (e) => e.value), RB);
  const tabs = await t.page.$$eval('.cmp [data-cptab]', (els) => els.filter((e) => e.closest('.seg')).map((e) => [...e.childNodes].filter((n) => !(n.classList && n.classList.contains('kinfo'))).map((n) => n.textContent).join('').replace(/\s+/g, ' ').trim()));
  assert.deepStrictEqual(tabs.slice(0, 5), ['New URLs 1', 'Removed URLs 1', 'Changed URLs 1', 'New Flags 0', 'Resolved Flags 1']);
  const last = DOC_B.pages[DOC_B.pages.length - 1].url;
  assert.deepStrictEqual(await rows(t, 'cp-urls', 0), [last.replace('https://www.example.com', '')]);
  await t.page.click('.seg [data-cptab="removed"]');
  assert.deepStrictEqual(await rows(t, 'cp-urls', 2), ['<img src=x onerror="window.__hit=1">Retired'], 'a title with markup shows as text');
  await t.page.click('.seg [data-cptab="changed"]');
  assert.deepStrictEqual(await t.page.$$eval('[data-ktbl="cp-changed"] tbody tr', (els) => els.map((e) => [...e.cells].slice(1).map((c) => c.innerText.trim()))),
    [['Title', 'Changed', 'An older title', DOC_B.pages[3].title]]);
  await t.page.click('.seg [data-cptab="fres"]');
  assert.deepStrictEqual(await rows(t, 'cp-flags', 3), ['gone since']);
  // Every figure, summary column, tab and table column carries its explanation.
  const info = (sel) => t.page.$$eval(sel, (b) => b.map((x) => x.getAttribute('data-info')));
  assert.deepStrictEqual(await info('.cmp .kstrip .kinfo'), ['cmpUrls', 'cmpHtml', 'cmpFix', 'cmpRev']);
  assert.deepStrictEqual(await info('.cmp .cpsum thead .kinfo'), ['cmpTotal', 'cmpBoth', 'cmpNewRes', 'cmpOther']);
  assert.deepStrictEqual((await info('.cmp .seg [data-cptab] .kinfo')).slice(0, 5), ['cmpTabNew', 'cmpTabRemoved', 'cmpTabChanged', 'cmpTabFnew', 'cmpTabFres']);
  assert.deepStrictEqual(await info('[data-ktbl="cp-flags"] thead .kinfo'), ['cmpCheck', 'cmpSeverity', 'cmpUrl', 'cmpEvidence']);
  await t.page.click('.seg [data-cptab="fres"] .kinfo');
  await t.page.waitForSelector('#kinfo:not([hidden])');
  assert.match(await t.page.innerText('#kinfo'), /^Resolved Flags\s+Flags of Crawl A that Crawl B no longer has/);
  assert.strictEqual(await t.page.getAttribute('.seg [data-cptab="fres"]', 'aria-pressed'), 'true', 'a click on the button only explains');
  await t.page.keyboard.press('Escape');
  await t.page.click('.seg [data-cptab="changed"]');
  assert.deepStrictEqual(await info('[data-ktbl="cp-changed"] thead .kinfo'), ['cmpUrl', 'cmpField', 'cmpJudge', 'cmpValA', 'cmpValB']);
  await t.page.click('.seg [data-cptab="new"]');
  assert.deepStrictEqual(await info('[data-ktbl="cp-urls"] thead .kinfo'), ['cmpUrl', 'cmpCode', 'cmpTitle', 'cmpInlinks']);
  await t.page.click('.seg [data-cptab="fres"]');
  await h.shot(t.page, 'compare-light');
  await t.page.click('#cp-swap');
  await t.page.waitForFunction((r) => document.getElementById('cp-a') && document.getElementById('cp-a').value === r, RB);
  await t.page.waitForSelector('.cmp [data-ktbl]');
  const swapped = await t.page.$$eval('.cmp .seg [data-cptab]', (els) => els.map((e) => [...e.childNodes].filter((n) => !(n.classList && n.classList.contains('kinfo'))).map((n) => n.textContent).join('').replace(/\s+/g, ' ').trim()));
  assert.deepStrictEqual(swapped.slice(0, 5), ['New URLs 1', 'Removed URLs 1', 'Changed URLs 1', 'New Flags 1', 'Resolved Flags 0']);
  await t.page.click('.seg [data-cptab="fnew"]');
  assert.deepStrictEqual(await rows(t, 'cp-flags', 3), ['gone since']);
  assert.strictEqual(await t.page.evaluate(() => window.__hit), undefined);
  assert.deepStrictEqual(t.outside, []);
  await t.clean();
});

// A partial crawl in the pair: its warning is one sentence in the language, and the crawl's type and state
// read as they do everywhere else in it.
test('a stopped sample crawl as crawl A: the warning says so in the language, its type and state translated', async () => {
  const sites = h.fixture('audit-sites');
  for (const x of sites) for (const c of x.crawls || []) if (c.run === RA) Object.assign(c, { kind: 'sample', state: 'stopped' });
  const c = config();
  c.answers.sites = sites;
  const t = await B.page({ config: c, storage: { 'vekra-lang': 'de' } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded && document.body.hasAttribute('data-vekra-tr'));
  await t.page.evaluate((r) => { loadCrawl(r); }, RB);
  await t.page.waitForFunction(() => App.data);
  await t.page.evaluate(() => VekraShell.go('compare'));
  await t.page.waitForSelector('.cmp .cpwarn');
  await t.page.waitForFunction(() => /Crawl A ist/.test(document.querySelector('.cmp .cpwarn').textContent));
  assert.strictEqual(await t.page.$eval('.cmp .cpwarn', (e) => e.textContent.replace(/\s+/g, ' ').trim()),
    'Crawl A ist unvollständig: Eine URL, die darin fehlt, ist nicht unbedingt neu auf der Website. (Stichproben-Crawl, Gestoppt)');
  await t.clean();
});

test('dark, a failed read of crawl A shows its last line and Run Again reads it once more', async () => {
  const t = await B.page({ colorScheme: 'dark', config: config({ crawl: { values: { [RB]: DOC_B } } }) });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); }, RB);
  await t.page.waitForFunction(() => App.data);
  await t.page.evaluate(() => VekraShell.go('compare'));
  await t.page.waitForSelector('.cmp .kerr');
  assert.match(await t.page.innerText('.cmp .kerr'), /no recorded answer for crawl_data/);
  const before = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('crawl_data').length);
  await t.page.click('[data-cpagain]');
  await t.page.waitForFunction((n) => window.__VEKRA_FAKE__.calls('crawl_data').length > n, before);
  await t.page.waitForSelector('.cmp .kerr');
  await h.shot(t.page, 'compare-empty-dark');
  await t.clean();
});

test('a property with one crawl: No Comparison Yet and Re-Crawl', async () => {
  const sites = h.fixture('audit-sites').map((s) => ({ ...s, crawls: s.crawls.slice(0, 1) }));
  const t = await B.page({ config: { ...config(), answers: { ...config().answers, sites } } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); }, RB);
  await t.page.waitForFunction(() => App.data);
  await t.page.evaluate(() => VekraShell.go('compare'));
  await t.page.waitForSelector('[data-cprecrawl]');
  assert.match(await t.page.innerText('.cmp'), /No Comparison Yet\s+Compare Crawls needs two crawls of this property\. This property has 1 crawl\.\s+Re-Crawl example\.com…/);
  await t.clean();
});

test('a blocked crawl in the pair: "No Comparison for This Pair" with its status code, and Re-Crawl opens New Crawl for the property', async () => {
  const RX = 'example.com-20261025-0800';
  const t = await B.page({ config: config({ crawl: { values: { [RB]: DOC_B, [RA]: docA(), [RX]: { ...DOC_B, pages: DOC_B.pages.slice(0, 1), findings: [] } } } }) });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); }, RB);
  await t.page.waitForFunction(() => App.data);
  await t.page.evaluate(() => VekraShell.go('compare'));
  await t.page.waitForSelector('.cmp [data-ktbl]');
  await t.page.selectOption('#cp-a', RX);
  await t.page.waitForSelector('.cmp [data-cprecrawl]');
  const text = await t.page.innerText('.cmp .kstate');
  assert.match(text, /^No Comparison for This Pair\s+Crawl A was blocked \(status code 403\), so it has nothing to compare\. Choose another crawl, or re-crawl this property\.\s+Re-Crawl example\.com…$/);
  await t.page.click('.cmp [data-cprecrawl]');
  await t.page.waitForFunction(() => VekraWizard._state() && VekraWizard._state().host === 'example.com');
  await t.page.evaluate(() => VekraWizard.close());
  await t.clean();
});

test('a failed read is titled "Compare Crawls Failed": its last line, then what to do', async () => {
  const t = await B.page({ config: config({ crawl: { values: { [RB]: DOC_B } } }) });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); }, RB);
  await t.page.waitForFunction(() => App.data);
  await t.page.evaluate(() => VekraShell.go('compare'));
  await t.page.waitForSelector('.cmp .kerr');
  assert.match(await t.page.innerText('.cmp .kerr'), /^Compare Crawls Failed\s+no recorded answer for crawl_data [^\n]+\. Try again, or choose another crawl\.\s+Run Again$/);
  await t.clean();
});

// The settings the two crawls were made with, read from their databases by the engine: those that differ are
// named over the comparison, Crawl A's first, as the cause of differences the site did not make.
test('Compare Crawls names the settings that differ between the two crawls, Crawl A first, and says nothing when they agree', async () => {
  const RENDER = 'the two crawls rendered 27 and 526 pages with Chrome (5 of each page group, then every HTML page)';
  const cases = [
    { name: 'rendering and a URL limit differ', differences: [
      { key: 'render', older: '5 of each page group, 27 pages', newer: 'every HTML page, 526 pages', said: RENDER },
      { key: 'max_pages', older: 'none', newer: '500 URLs', said: 'URL limit: none, then 500 URLs' }], said: [RENDER, 'URL limit: none, then 500 URLs'] },
    { name: 'the same settings', differences: [], said: null },
  ];
  for (const c of cases) {
    const t = await B.page({ config: config({ store: { 'compare2 settings': { differences: c.differences } } }) });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => App.loaded);
    await t.page.evaluate((r) => { loadCrawl(r); }, RB);
    await t.page.waitForFunction(() => App.data);
    await t.page.evaluate(() => VekraShell.go('compare'));
    await t.page.waitForSelector('.cmp [data-ktbl]');
    const asked = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((x) => x.args.cmd === 'compare2').map((x) => [x.args.action, x.args.arg, JSON.parse(x.args.input).other]));
    assert.deepStrictEqual(asked, [['settings', RA, RB]], c.name + ': Crawl A is asked with Crawl B as the other');
    const seen = await t.page.evaluate(() => { const el = document.getElementById('cp-settings'); return el ? { lead: el.querySelector('span').textContent, items: [...el.querySelectorAll('li')].map((li) => li.textContent) } : null; });
    if (!c.said) assert.strictEqual(seen, null, c.name);
    else {
      assert.strictEqual(seen.lead, 'The two crawls were made with different settings, which change what they find (Crawl A first):', c.name);
      assert.deepStrictEqual(seen.items, c.said, c.name);
    }
    await t.clean();
  }
});
