'use strict';
// The Crawl Map with the fake shell: the graph of the crawl drawn with its
// hubs, the key filter, the selection's path, and the two exports taken from
// the csvfile put input: the PNG recognised by `file`, the CSV read back with
// Python's csv module.
const { test, before, after } = require('node:test');
const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
const DOC = h.fixture('crawl-data');
function graph() {
  const nodes = DOC.pages.map((p, i) => [p.url, p.depth, p.status || 0, /^text\/html/.test(p.content_type || '') ? 'html' : 'other', p.inlinks || 0, i === 0 ? null : i < 8 ? 0 : (i % 7) + 1, '']);
  nodes.push(['https://www.example.com/only-in-sitemap', 3, 200, 'html', 0, null, 'sitemap']);
  nodes.push(['https://www.example.com/"quoted", page', 4, 200, 'html', 0, null, 'https://www.example.com/beyond']);
  return { nodes, total: nodes.length, shown: nodes.length, resources: 0, with_resources: false };
}
function config() {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: DOC, connections: {} },
    store: { 'issuediff get': h.fixture('issuediff'), 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'schedule get': { schedules: [] },
      'graph get': graph(), 'csvfile put': { name: 'crawl-map-example.com' } },
  };
}
const puts = (t) => t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'csvfile').map((c) => [c.args.arg, c.args.input]));

for (const scheme of ['light', 'dark']) {
  test(`the map (${scheme}): hubs, the key filter, a selection's path; Export PNG is a PNG and Export CSV reads back`, async () => {
    const t = await B.page({ colorScheme: scheme, config: config() });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => App.loaded);
    await t.page.evaluate((r) => loadCrawl(r), RUN);
    await t.page.waitForFunction(() => App.data);
    await t.page.evaluate(() => VekraShell.go('map'));
    await t.page.waitForSelector('#map-cv');
    const hubs = await t.page.$$eval('.mphub', (els) => els.map((e) => e.innerText.replace(/\s+/g, ' ').trim()));
    assert.deepStrictEqual(hubs, ['Only in XML Sitemaps No link on the crawled pages reaches them 1', 'Linked From Beyond the Map Their linking page is past the URLs shown 1']);
    assert.match(await t.page.innerText('.mpbarline .kt-c'), /^32 pages$/);
    await t.page.waitForFunction(() => VekraMap.state().L.heat <= 0.03, null, { timeout: 20000 });
    await h.shot(t.page, 'map-' + scheme);
    await t.page.click('[data-mponly="hub:sitemap"]');
    assert.match(await t.page.innerText('.mpbarline'), /Only Only in XML Sitemaps ×/);
    await t.page.evaluate(() => { VekraMap.state().sel = 9; VekraShell.go('map'); });
    assert.match(await t.page.innerText('.mpsel .mppath'), /^Path From the Start URL \d+ clicks?/);
    await t.page.click('[data-mppng]');
    await t.page.waitForFunction(() => /Saved to Downloads: crawl-map-example\.com/.test(document.getElementById('toast').innerText));
    await t.page.click('[data-mpcsv]');
    await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'csvfile').length === 2);
    const [png, csv] = await puts(t);
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vekra-map-'));
    fs.writeFileSync(path.join(dir, 'map.png'), Buffer.from(png[1].replace(/^data:image\/png;base64,/, ''), 'base64'));
    assert.match(execFileSync('file', ['-b', path.join(dir, 'map.png')]).toString(), /^PNG image data/);
    fs.writeFileSync(path.join(dir, 'map.csv'), csv[1]);
    const rows = JSON.parse(execFileSync('python3', ['-c', 'import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], newline="")))))', path.join(dir, 'map.csv')]).toString());
    fs.rmSync(dir, { recursive: true, force: true });
    assert.deepStrictEqual(rows[0], ['URL', 'Status Code', 'Crawl Depth', 'Internal Inlinks', 'First Found On', 'Found Without a Link']);
    assert.strictEqual(rows.length, 33);
    assert.deepStrictEqual(rows.find((r) => r[0].includes('quoted')).slice(4), ['', 'Linked From Beyond the Map']);
    assert.deepStrictEqual(t.outside, []);
    await t.clean();
  });
}

test('URLs on the Map: a crawl of 5,200 URLs offers the four nearest counts and All 5,200, one of 7,000 no All; a change asks the graph again with that limit; Find URL counts matches', async () => {
  for (const [total, want] of [[5200, ['Nearest 500 to the Start URL', 'Nearest 1,000 to the Start URL', 'Nearest 2,500 to the Start URL', 'Nearest 5,000 to the Start URL', 'All 5,200']],
    [7000, ['Nearest 500 to the Start URL', 'Nearest 1,000 to the Start URL', 'Nearest 2,500 to the Start URL', 'Nearest 5,000 to the Start URL']]]) {
    const c = config();
    c.store['graph get'] = { ...graph(), total };
    const t = await B.page({ config: c });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => App.loaded);
    await t.page.evaluate((r) => loadCrawl(r), RUN);
    await t.page.waitForFunction(() => App.data);
    await t.page.evaluate(() => VekraShell.go('map'));
    await t.page.waitForSelector('#mp-limit');
    assert.deepStrictEqual(await t.page.$$eval('#mp-limit option', (els) => els.map((e) => e.textContent)), want, String(total));
    assert.match(await t.page.textContent('.mpbarline .kt-c'), new RegExp(`^\\d+ / ${total.toLocaleString('en-US')} pages$`));
    if (total === 5200) {
      await t.page.selectOption('#mp-limit', '6000');
      await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('store').filter((x) => x.args.cmd === 'graph').length === 2);
      const asked = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((x) => x.args.cmd === 'graph').map((x) => JSON.parse(x.args.input).limit));
      assert.deepStrictEqual(asked, [2500, 6000]);
      assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-map-limit')), '6000');
      await t.page.waitForSelector('#mp-q');
      await t.page.fill('#mp-q', '/blog/');
      await t.page.waitForFunction(() => /8 matches/.test(document.querySelector('.mpbarline').textContent));
    }
    await t.clean();
  }
});
