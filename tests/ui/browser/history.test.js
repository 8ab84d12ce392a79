'use strict';
// Historical Data with the fake shell and recorded answers: the Property
// screen's "robots.txt Versions" row lands on that card, a version lists the
// lines added and removed, a text status reads No Response, the months carry
// change marks only between complete months, and the changes filter by field.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
const FX = h.fixture('property');
function config(extra = {}) {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data') } }, connections: FX.connections },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true },
      'cloudflare status': { set: false }, 'cwv get': FX.cwv, 'gscarchive get': FX.gsc, 'ga4archive get': FX.ga4, 'schedule get': FX.schedules, 'crawlsettings get': {},
      'history get': FX.history, ...(extra.store || {}) },
  };
}
const text = (t, sel) => t.page.evaluate((s) => { const el = document.querySelector(s); return el ? el.innerText.replace(/\s+/g, ' ').trim() : null; }, sel);

test('from the Property screen, robots.txt Versions opens Historical Data on that card; a version lists the lines added and removed', async () => {
  // A fixed clock: the versions are of this year, so their dates read without one.
  const t = await B.page({ config: config(), clock: true });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('property'); }, RUN);
  await t.page.waitForFunction(() => document.getElementById('ph-robots') && document.getElementById('ph-robots').textContent === '3');
  assert.strictEqual(await t.page.textContent('#ph-changes'), '3');
  await t.page.click('[data-phist="hc-rob"]');
  await t.page.waitForSelector('[data-card="hc-rob"].pflash');
  assert.strictEqual(await t.page.textContent('#vt'), 'Historical Data');
  const rows = await t.page.$$eval('[data-ktbl="hist-rob"] tbody tr', (els) => els.map((e) => [e.cells[3].innerText.trim(), e.cells[4].innerText.replace(/\s+/g, ' ').trim()]));
  assert.deepStrictEqual(rows, [['200', '▲ 3 3'], ['No Response', '▼ 3 0'], ['200', '3']], 'newest first; the lines against the version before');
  await t.page.click('[data-ktbl="hist-rob"] tbody tr:first-child');
  assert.match(await text(t, '#hrobdlg'), /^robots\.txt of Oct 26 3 lines added, 0 lines removed vs\. the version of Oct 21\. \+ User-agent: \* \+ Disallow: \/private\/ \+ Disallow: \/cart\//);
  await t.page.keyboard.press('Escape');
  await t.page.click('[data-ktbl="hist-rob"] tbody tr:nth-child(2)');
  assert.match(await text(t, '#hrobdlg'), /0 lines added, 3 lines removed vs\. the version of Oct 6\. - User-agent: \* - Disallow: \/private\/ - Sitemap: .* Empty file Close$/);
  await t.page.keyboard.press('Escape');
  await h.shot(t.page, 'history-light');
  await t.clean();
});

test('the strip, the months with marks between complete months only, sitemaps not read, and the changes by field', async () => {
  const t = await B.page({ config: config() });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('history'); }, RUN);
  await t.page.waitForSelector('[data-ktbl="hist-chg"]');
  const fig = await t.page.$$eval('#studio .hist > .kstrip .ks', (els) => els.map((e) => e.querySelector('.ks-l').firstChild.textContent));
  assert.deepStrictEqual(fig, ['Stored Crawls', 'Oldest Crawl', 'Google Search Console Months Archived', 'Core Web Vitals Snapshots', 'robots.txt Versions', 'Changes Across Crawls']);
  const gsc = await t.page.$$eval('[data-ktbl="hist-gsc"] tbody tr', (els) => els.map((e) => [e.cells[0].innerText.trim(), e.cells[2].innerText.replace(/\s+/g, ' ').trim()]));
  assert.deepStrictEqual(gsc, [['October 2026', '90'], ['September 2026', '▲ 70 310'], ['August 2026', '▲ 120 240'], ['July 2026', '120']], 'the partial October has no mark');
  const maps = await t.page.$$eval('[data-ktbl="hist-map"] tbody tr', (els) => els.map((e) => [...e.cells].slice(1).map((c) => c.innerText.replace(/\s+/g, ' ').trim())));
  assert.deepStrictEqual(maps, [['3', '▲ 30 150', '1'], ['Not Read', 'Not Read', 'Not Read'], ['2', '120', '0']], 'against the latest earlier crawl that read its sitemaps');
  assert.match(await text(t, '[data-card="hc-chg"] .pc-why'), /3 crawls compared; only URLs two consecutive crawls share\./);
  assert.deepStrictEqual(await t.page.$$eval('.hchips .mgc', (els) => els.map((e) => e.innerText.replace(/\s+/g, ' ').trim())), ['All 3', 'Status Code 1', 'Title 1', 'Meta Description 1']);
  await t.page.click('[data-hfield="status"]');
  const st = await t.page.$$eval('[data-ktbl="hist-chg"] tbody tr', (els) => els.map((e) => [...e.cells].slice(2).map((c) => c.innerText.trim())));
  assert.deepStrictEqual(st, [['Status Code', '200', '404']]);
  await t.page.click('[data-hfield="description"]');
  assert.strictEqual(await t.page.getAttribute('[data-ktbl="hist-chg"] tbody tr td:nth-child(5) span', 'class'), 'kmuted chg worse', 'an emptied value is marked worse');
  await t.clean();
});

test('one crawl and no history: Needs two stored crawls and No Changes Yet; a failed history read leaves the cards empty', async () => {
  const t = await B.page({ config: config({ store: { 'history get': { error: 'Traceback\nvekra: no history' } } }) });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('history'); }, RUN);
  await t.page.waitForFunction(() => /No Changes Yet/.test(document.getElementById('studio').innerText));
  assert.match(await text(t, '[data-card="hc-chg"]'), /Needs two stored crawls\. No Changes Yet Changes show once two crawls of this property are stored\./);
  assert.match(await text(t, '[data-card="hc-rob"]'), /No robots\.txt Versions Yet/);
  await t.clean();
});

test('hostile text in a robots.txt version and a changed title shows as text in the tables and the dialog, and nothing is requested', async () => {
  const bad = '<img src=x onerror="window.__pwned=1">';
  const hx = JSON.parse(JSON.stringify(FX.history));
  hx.robots[2].text = 'User-agent: *\nDisallow: /' + bad + '\n';
  hx.changes[0].after = bad;
  const t = await B.page({ config: config({ store: { 'history get': hx } }) });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('history'); }, RUN);
  await t.page.waitForSelector('[data-ktbl="hist-chg"]');
  await t.page.click('[data-ktbl="hist-rob"] tbody tr:first-child');
  assert.match(await text(t, '#hrobdlg .hdiff'), /\+ Disallow: \/<img src=x onerror/);
  assert.match(await text(t, '[data-ktbl="hist-chg"]'), /<img src=x onerror/);
  assert.strictEqual(await t.page.evaluate(() => document.querySelectorAll('img[src="x"]').length), 0);
  assert.strictEqual(await t.page.evaluate(() => window.__pwned), undefined);
  await t.clean();
});

test('a snapshot opens URL by URL: the origin first, phone rows with their page group, one cell for a URL without values; a URL opens All URLs', async () => {
  const cwv = JSON.parse(JSON.stringify(FX.cwv));
  cwv.snapshots[1].rows.push(
    { kind: 'url', form: 'PHONE', key: 'https://www.example.com/blog/post-1', template: 'single-post', metrics: { largest_contentful_paint: 3100, interaction_to_next_paint: 150, cumulative_layout_shift: 0.05 }, state: 'ok' },
    { kind: 'url', form: 'PHONE', key: 'https://www.example.com/about', template: 'page', metrics: {}, state: 'no data' },
    { kind: 'url', key: 'https://www.example.com/<img src=x onerror=alert(1)>', template: 'page', metrics: {}, state: 'quota exceeded' },
    { kind: 'url', form: 'DESKTOP', key: 'https://www.example.com/contact', template: 'page', metrics: { largest_contentful_paint: 900 }, state: 'ok' });
  const t = await B.page({ config: config({ store: { 'cwv get': cwv } }) });
  await t.page.setViewportSize({ width: 760, height: 900 });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('history'); }, RUN);
  await t.page.waitForFunction(() => document.querySelector('[data-ktbl="hist-cwv"] [data-hsnapshot]'));
  // A wide table inside a narrow card: the shadow on the side still hidden, then on the other once scrolled.
  const cut = await t.page.evaluate(() => {
    const b = Array.from(document.querySelectorAll('.hist .ktscroll')).filter((x) => x.scrollWidth - x.clientWidth > 20)[0];
    if (!b) return null;
    const before = [b.classList.contains('hcut-l'), b.classList.contains('hcut-r')];
    b.scrollLeft = b.scrollWidth;
    b.dispatchEvent(new Event('scroll'));
    return [before, [b.classList.contains('hcut-l'), b.classList.contains('hcut-r')]];
  });
  assert.deepStrictEqual(cut, [[false, true], [true, false]]);
  const rows = await t.page.$$('[data-ktbl="hist-cwv"] tbody tr[data-hsnapshot]');
  assert.strictEqual(await rows[2].getAttribute('title'), 'Open the snapshot, URL by URL');
  await t.page.click('[data-ktbl="hist-cwv"] tbody tr[data-hsnapshot="1"]');
  await t.page.waitForSelector('#hsnapdlg');
  const cells = await t.page.$$eval('#hsnapdlg tbody tr', (trs) => trs.map((r) => Array.from(r.cells).map((c) => c.textContent)));
  assert.deepStrictEqual(cells.map((r) => r.length), [5, 5, 3, 3]);
  assert.deepStrictEqual(cells[0].slice(0, 3), ['Origin (the whole site)', '', '2.5 s']);
  assert.deepStrictEqual(cells[1].slice(2), ['3.1 s', '150 ms', '0.05']);
  assert.deepStrictEqual([cells[2][2], cells[3][2]], ['Too Few Chrome Users on This URL', 'quota exceeded']);
  assert.match(cells[3][0], /<img src=x onerror=alert\(1\)>|img src=x/, 'a URL shows as text');
  assert.match(await t.page.textContent('#hsnapdlg .kdlg-t'), /^Core Web Vitals Snapshot of /);
  await t.page.click('#hsnapdlg tbody tr:nth-child(2) [data-kurl]');
  await t.page.waitForFunction(() => !document.getElementById('hsnapdlg') && App.section === 'urls' && App.sel && App.sel.key === 'https://www.example.com/blog/post-1');
  assert.deepStrictEqual(t.outside, []);
  await t.clean();
});

test('from All URLs, Historical Data and the other screens of their own draw without the grid\'s "All URLs" heading and crawl banner', async () => {
  const t = await B.page({ config: config() });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('urls'); }, RUN);
  await t.page.waitForFunction(() => App.data && document.getElementById('ghead') && !document.getElementById('ghead').hidden);
  assert.strictEqual(await text(t, '#ghead h1, #ghead h2'), 'All URLs');
  for (const sec of ['history', 'property']) {
    await t.page.evaluate((s) => VekraShell.go(s), sec);
    await t.page.waitForFunction(() => document.querySelector('#studio:not([hidden])'));
    const shown = await t.page.evaluate(() => ['ghead', 'statebar'].filter((id) => { const e = document.getElementById(id); return e && !e.hidden && e.offsetParent !== null; }));
    assert.deepStrictEqual(shown, [], sec);
    await t.page.evaluate(() => VekraShell.go('urls'));
    await t.page.waitForFunction(() => !document.getElementById('ghead').hidden);
  }
  await t.clean();
});

test('a Search Console month opens the Search Console screen, Analytics months open nothing, Enter on a robots.txt version opens it', async () => {
  const t = await B.page({ config: config() });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('history'); }, RUN);
  await t.page.waitForSelector('[data-ktbl="hist-gsc"] tbody tr');
  assert.strictEqual(await t.page.getAttribute('[data-ktbl="hist-gsc"] tbody tr', 'title'), 'Open Google Search Console');
  assert.strictEqual(await t.page.$('[data-ktbl="hist-ga4"] tbody tr[role="button"]'), null, 'an Analytics month opens nothing');
  await t.page.focus('[data-ktbl="hist-rob"] tbody tr:first-child');
  await t.page.keyboard.press('Enter');
  await t.page.waitForSelector('#hrobdlg');
  await t.page.keyboard.press('Escape');
  await t.page.click('[data-ktbl="hist-gsc"] tbody tr:first-child');
  await t.page.waitForFunction(() => App.section === 'searchconsole');
  await t.clean();
});

test('every figure, card and column of Historical Data opens its own explanation', async () => {
  const ga4 = { ...FX.ga4, connected: true, months: [{ month: '2026-09', sessions: 900, organic: 400, key_events: 12, pages: 40, complete: true }] };
  const t = await B.page({ config: config({ store: { 'ga4archive get': ga4 } }) });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('history'); }, RUN);
  await t.page.waitForSelector('[data-ktbl="hist-chg"]');
  const strip = await t.page.$$eval('#studio .hist > .kstrip .ks .kinfo', (b) => b.map((x) => x.getAttribute('data-info')));
  assert.deepStrictEqual(strip, ['hiCrawls', 'hiOldest', 'hiGsc', 'hiCwv', 'hiRobots', 'hiChanges']);
  const heads = (id) => t.page.$$eval('[data-ktbl="' + id + '"] thead th', (th) => th.map((x) => (x.querySelector('.kinfo') || { getAttribute: () => null }).getAttribute('data-info')));
  const CASES = [
    ['hist-gsc', ['gscMonth', 'gscMonUrls', 'gscMonClicks', 'gscMonImpr', 'gscMonQueries', 'gscMonState']],
    ['hist-ga4', ['ga4Month', 'ga4MonSessions', 'ga4MonOrganic', 'ga4MonKey', 'ga4MonPages', 'gscMonState']],
    ['hist-rob', ['robFirst', 'robLast', 'robCrawls', 'robStatus', 'robLines']],
    ['hist-map', ['smCrawl', 'smFiles', 'smUrls', 'smFailed']],
    ['hist-chg', ['chCrawl', 'chUrl', 'chField', 'chBefore', 'chAfter']],
  ];
  for (const [id, keys] of CASES) assert.deepStrictEqual(await heads(id), keys, id);
  const cards = await t.page.$$eval('#studio [data-card] > .pc-h .kinfo', (b) => b.map((x) => x.closest('[data-card]').getAttribute('data-card') + ':' + x.getAttribute('data-info')));
  assert.deepStrictEqual(cards.sort(), ['hc-chg:hiChanges', 'hc-crawls:hiCrawls', 'hc-cwv:hiCwv', 'hc-ga4:hiGa4', 'hc-gsc:hiGsc', 'hc-map:hiSitemaps', 'hc-rob:hiRobots']);
  // Each button opens its entry, titled with the words of what it explains.
  const TITLES = [['#studio .hist > .kstrip [data-info="hiOldest"]', 'Oldest Crawl'], ['[data-ktbl="hist-gsc"] [data-info="gscMonClicks"]', 'Clicks'],
    ['[data-ktbl="hist-rob"] [data-info="robStatus"]', 'Status Code'], ['[data-ktbl="hist-map"] [data-info="smUrls"]', 'URLs Listed'],
    ['[data-ktbl="hist-chg"] [data-info="chAfter"]', 'After'], ['[data-card="hc-ga4"] .pc-h [data-info="hiGa4"]', 'Google Analytics']];
  for (const [sel, title] of TITLES) {
    await t.page.click(sel);
    assert.strictEqual(await t.page.textContent('#kinfo b'), title, sel);
    await t.page.keyboard.press('Escape');
  }
  assert.strictEqual(await t.page.evaluate(() => App.section), 'history', 'a figure\'s button explains it without scrolling away');
  await t.clean();
});

// The newest crawl running in this window, in the crawl table: its row counts the URLs the live record has
// fetched, as the Property screen's table does, and follows them each second.
test('the crawl table: the row of a crawl running in this window counts its live URLs and follows them each second', async () => {
  const NOW = 'example.com-20261101-1000';
  const s = h.fixture('audit-sites');
  s[0].crawls.unshift({ run: NOW, host: 'example.com', label: 'Vekra crawl of Nov 1', started_at: Date.parse('2026-11-01T10:00:00Z') / 1000, kind: 'crawl', state: 'running', urls: 24, findings: null, html200: 21 });
  const cfg = config();
  cfg.answers.sites = s;
  const t = await B.page({ config: cfg, clock: true, clockAt: new Date('2026-11-01T10:03:00Z') });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate(([run, now]) => {
    loadCrawl(run);
    window.__rec = newLive({ url: 'https://example.com/', run: now });
    startLive(window.__rec, { focus: false }, (lines, onId) => { onId(21); return new Promise(() => {}); });
    window.__rec.fetched = 75; window.__rec.queued = 25;
    VekraShell.go('history');
  }, [RUN, NOW]);
  await t.page.clock.runFor(50);
  await t.page.waitForSelector(`#h-crawltbl tr[data-prow="${NOW}"]`);
  const shown = () => t.page.evaluate((run) => {
    const tr = document.querySelector(`#h-crawltbl tr[data-prow="${run}"]`);
    const heads = [...tr.closest('table').querySelectorAll('thead th')].map((th) => th.textContent.replace(/i$/, '').trim());
    const cell = (l) => tr.cells[heads.indexOf(l)].innerText.replace(/\s+/g, ' ').trim();
    return { urls: cell('URLs'), flags: cell('Flags') };
  }, NOW);
  assert.deepStrictEqual(await shown(), { urls: '75', flags: 'After the Crawl Ends' }, 'while it runs');
  await t.page.evaluate(() => { window.__rec.fetched = 1180; window.__rec.queued = 20; });
  await t.page.clock.runFor(1000);
  assert.deepStrictEqual(await shown(), { urls: '1,180', flags: 'After the Crawl Ends' }, 'drawn again as the crawl moves');
  await t.clean();
});
