'use strict';
// Migration and Staging, External Links and Link Opportunities with the fake
// shell: the calls they make, their filters, the Action Plan items, and
// anchor texts and contexts holding markup shown as text.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RB = 'example.com-20261027-1100', RA = 'example.com-20261026-1010';
const FX = h.fixture('tools-links');
function config(store = {}) {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: h.fixture('crawl-data'), connections: {} },
    store: { 'issuediff get': h.fixture('issuediff'), 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'schedule get': [],
      'external get': FX.external, 'linkops get': FX.linkops, 'compare2 redirects': FX.redirects, 'compare2 diff': FX.diff, 'plan get': { items: [] }, 'plan put': { ok: true }, ...store },
  };
}
async function open(t, sec) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => loadCrawl(r), RB);
  await t.page.waitForFunction(() => App.data);
  await t.page.evaluate((s) => VekraShell.go(s), sec);
}
const calls = (t, cmd) => t.page.evaluate((c) => window.__VEKRA_FAKE__.calls('store').filter((x) => x.args.cmd === c).map((x) => x.args), cmd);
const cells = (t, id) => t.page.$$eval(`[data-ktbl="${id}"] tbody tr`, (els) => els.map((e) => [...e.cells].map((c) => c.innerText.replace(/\s+/g, ' ').trim())));

test('Migration: step 1 is the open crawl, the map runs with the other crawl and the live check, filters by confidence; Staging lists each difference', async () => {
  const t = await B.page({ config: config() });
  await open(t, 'migrate');
  await t.page.waitForSelector('#mg-a');
  assert.strictEqual(await t.page.$eval('#mg-a', (e) => e.value), RB);
  assert.strictEqual(await t.page.$eval('.mg [data-krun]', (e) => e.disabled), true);
  assert.match(await t.page.innerText('.mg .kwhy'), /Choose the new site crawl \(step 2\)\./);
  await t.page.selectOption('#mg-b', RA);
  await t.page.selectOption('#mg-v', RA);
  await t.page.click('.mg [data-krun]');
  await t.page.waitForSelector('[data-ktbl="mg-map"]');
  assert.deepStrictEqual(await calls(t, 'compare2'), [{ cmd: 'compare2', action: 'redirects', arg: RB, input: JSON.stringify({ other: RA, verify: RA }) }]);
  assert.deepStrictEqual(await cells(t, 'mg-map'), [
    ['/c', 'No Match', 'No page with the same words', 'No Match', 'Not in the URL-List Crawl'],
    ['/b', 'www.example.org/bee', 'URL words', 'Low', 'goes elsewhere'],
    ['/a', 'www.example.org/a', 'Same path', 'High', 'ok']]);
  await t.page.click('[data-mgf="bad"]');
  assert.strictEqual((await cells(t, 'mg-map')).length, 2);
  await h.shot(t.page, 'migrate-light');
  await t.page.click('[data-mgmode="diff"]');
  assert.match(await t.page.innerText('.mg .kres'), /No Comparison Yet/, 'the map is not shown as a comparison');
  await t.page.click('.mg [data-krun]');
  await t.page.waitForSelector('[data-ktbl="mg-diff"]');
  const rows = await cells(t, 'mg-diff');
  assert.deepStrictEqual(rows.map((r) => r[1]), ['Status Code', 'Title', 'Only in Production']);
  assert.deepStrictEqual(rows[1].slice(2), ['Staging <i>title</i>', 'Title']);
  assert.deepStrictEqual(rows[2].slice(2), ['Not in Staging', '200']);
  await t.clean();
});

test('External Links: the summary, broken URLs, subdomains, the links of a URL with markup in its anchor shown as text, the CSV call', async () => {
  const t = await B.page({ config: config({ 'external get': { $by: 'input', values: { '{}': FX.external, '{"csv":1}': { file: '/home/u/Downloads/external-links.csv' } } } }) });
  await open(t, 'external');
  // Read as words: the explanation buttons are tested on their own.
  await t.page.addStyleTag({ content: '.kinfo { display: none !important; }' });
  await t.page.waitForSelector('.ex .kstrip');
  const cards = await t.page.$$eval('.ex .kstrip .ks', (els) => els.map((e) => e.innerText.replace(/\s+/g, ' ').trim()));
  assert.deepStrictEqual(cards.slice(0, 4), ['1 Broken URLs', '4 External URLs 7 links from 5 HTML pages', '2 External Domains', '1 URLs on Subdomains URLs on subdomains of example.com']);
  await h.shot(t.page, 'external-light');
  await t.page.click('[data-excard="sub"]');
  assert.deepStrictEqual((await cells(t, 'ex-urls')).map((r) => r[0]), ['www.shop.example.com/']);
  await t.page.click('[data-exclear="sub"]');
  await t.page.click('[data-exkind="broken"]');
  assert.deepStrictEqual((await cells(t, 'ex-urls')).map((r) => r[0]), ['gone.example.net/page']);
  await t.page.click('[data-ktbl="ex-urls"] [data-exlinks]');
  await t.page.waitForSelector('[data-ktbl="ex-links"]');
  assert.deepStrictEqual((await cells(t, 'ex-links')).map((r) => r[1]), ['<script>window.__hit=1</script>old page', 'No anchor text']);
  await t.page.click('[data-excsv]');
  await t.page.waitForFunction(() => /Saved to Downloads: external-links\.csv/.test(document.getElementById('toast').innerText));
  assert.strictEqual(await t.page.evaluate(() => window.__hit), undefined);
  await t.clean();
});

test('Link Opportunities: found, kept whole across a reload, and two rows added to the Action Plan; markup in a context stays text', async () => {
  const t = await B.page({ config: config({ 'plan get': { $keep: { host: 'example.com', items: [] } }, 'plan put': { $keep: { host: 'example.com', items: [] } } }) });
  await open(t, 'linkops');
  await t.page.waitForSelector('.lo [data-krun]');
  await t.page.click('.lo .kstate [data-krun]');
  await t.page.waitForSelector('[data-ktbl="lo-res"]');
  const rows = await cells(t, 'lo-res');
  assert.deepStrictEqual(rows[0].slice(2, 5), ['about <b>us</b>', '/blog/post-1', 'Read more <img src=x onerror="window.__hit=1"> about us here.']);
  assert.ok(JSON.parse(await t.page.evaluate((r) => localStorage.getItem('vekra-linkops-last:' + r), RB)).rows.length === 2);
  await t.page.check('[data-lopick]:nth-of-type(1) >> nth=0');
  await t.page.check('[data-ktbl="lo-res"] tbody tr:nth-child(2) [data-lopick]');
  await t.page.click('[data-loadd]');
  await t.page.waitForFunction(() => /2 items added to the Action Plan/.test(document.getElementById('toast').innerText));
  const put = (await calls(t, 'plan')).filter((c) => c.action === 'put').pop();
  const items = JSON.parse(put.input).items.map((i) => [i.title, i.why]);
  assert.deepStrictEqual(items, [['Add internal link to /about', 'From /blog/post-1, anchor text "about <b>us</b>"'], ['Add internal link to /contact', 'From /blog/post-2, anchor text "contact"']]);
  await t.page.reload();
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => loadCrawl(r), RB);
  await t.page.waitForFunction(() => App.data);
  await t.page.evaluate(() => VekraShell.go('linkops'));
  await t.page.waitForSelector('[data-ktbl="lo-res"]');
  assert.strictEqual(await t.page.evaluate(() => window.__hit), undefined);
  await t.clean();
});

test('Link Opportunities: a search of one crawl that fails after another crawl was opened leaves no error on the open crawl', async () => {
  const t = await B.page({ clock: true, config: config({ 'linkops get': { $by: 'arg', values: { [RB]: { error: 'Error: this crawl kept no page HTML (an import or an older crawl): crawl the site again' }, [RA]: FX.linkops }, delays: { [RB]: 5000 } } }) });
  await open(t, 'linkops');
  await t.page.waitForSelector('.lo .kstate [data-krun]');
  await t.page.click('.lo .kstate [data-krun]');
  await t.page.evaluate((r) => loadCrawl(r), RA);
  await t.page.waitForFunction((r) => App.run === r && App.data, RA);
  await t.page.evaluate(() => VekraShell.go('linkops'));
  await t.page.clock.runFor(6000);
  await t.page.waitForSelector('.lo .kstate [data-krun]:not([disabled])');
  const text = await t.page.innerText('.lo');
  assert.doesNotMatch(text, /Link Opportunities Failed|kept no page HTML/);
  assert.match(text, /No Link Opportunities Yet/);
  // The same failure on the open crawl is said.
  await t.page.evaluate((r) => loadCrawl(r), RB);
  await t.page.waitForFunction((r) => App.run === r && App.data, RB);
  await t.page.evaluate(() => VekraShell.go('linkops'));
  await t.page.click('.lo .kstate [data-krun]');
  await t.page.clock.runFor(6000);
  await t.page.waitForFunction(() => /Link Opportunities Failed/.test(document.querySelector('.lo').innerText));
  assert.match(await t.page.innerText('.lo'), /this crawl kept no page HTML \(an import or an older crawl\): crawl the site again\. Try again; if it fails again, re-crawl this property\./);
  await t.clean();
});

test('External Links of a crawl that checked no external URL: said in the crawl status banner when there is one, else in a banner of its own, with why (the setting, or a computer offline)', async () => {
  const cases = [
    { name: 'not asked', ext: { ...FX.external, checked: false }, limited: false,
      own: /External URLs not checked in this crawl\. Turn on Check External Links in Settings › Crawl, then re-crawl\..*Crawl Settings….*Re-Crawl example\.com…/ },
    { name: 'not asked, limited crawl', ext: { ...FX.external, checked: false }, limited: true,
      line: /External URLs not checked: turn on Check External Links in Settings › Crawl before you re-crawl\./ },
    { name: 'offline', ext: { ...FX.external, checked: false, offline: 'this computer has no network' }, limited: false,
      own: /External URLs not checked in this crawl\. This computer had no network when the crawl checked them: no linked site’s name resolved\. Re-crawl once it is online\..*Re-Crawl example\.com…/, noSettings: true },
    { name: 'offline, limited crawl', ext: { ...FX.external, checked: false, offline: 'this computer has no network' }, limited: true,
      line: /External URLs not checked: this computer had no network when the crawl checked them\./ },
  ];
  for (const c of cases) {
    const sites = h.fixture('audit-sites');
    if (c.limited) for (const s of sites) for (const r of s.crawls) if (r.run === RB) Object.assign(r, { state: 'limit', left: 40 });
    const t = await B.page({ config: { ...config({ 'external get': c.ext }), answers: { sites, crawl_data: h.fixture('crawl-data'), connections: {} } } });
    await open(t, 'external');
    await t.page.waitForSelector('.ex .kstrip');
    const line = await t.page.evaluate(() => { const e = document.querySelector('.ex .kcrawlline .kbanner'); return e ? e.innerText.replace(/\s+/g, ' ') : ''; });
    const own = await t.page.evaluate(() => [...document.querySelectorAll('.ex .kbanner')].filter((e) => !e.closest('.kcrawlline')).map((e) => e.innerText.replace(/\s+/g, ' ')));
    if (c.limited) {
      assert.match(line, c.line, c.name);
      assert.deepStrictEqual(own, [], c.name + ': no second banner');
    } else {
      assert.strictEqual(line, '', c.name);
      assert.match(own.join(' | '), c.own, c.name);
      if (c.noSettings) assert.doesNotMatch(own.join(' | '), /Crawl Settings…/, c.name + ': the setting is not the cause');
    }
    // Not checked is no broken URL.
    assert.match(await t.page.innerText('.ex .kstrip'), /^Not Checked\s*Broken URLs/, c.name);
    await t.clean();
  }
});
