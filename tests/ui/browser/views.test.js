'use strict';
// The audit views against the fake shell and recorded answers: a crawl opens
// on its Overview, a category lists its checks by severity, a check its
// flagged URLs, a URL opens in the inspector; stored pages are read without
// running or loading anything; All Flags filters, sorts, keeps its views and
// exports every filtered row; checks that did not run say why and start
// their remedy; the tooltips keep to the window.
const { test, before, after } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100', BLOCKED = 'example.com-20261025-0800', IMPORT = 'shop.example.org-import-1', LOGS = 'shop.example.org-20261023-logs';
const EMPTY = 'empty.example.net-20261027-0900';
const S = 'https://www.example.com';
function config(extra = {}) {
  return {
    answers: {
      sites: extra.sites || h.fixture('audit-sites'),
      crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data'), [BLOCKED]: h.fixture('crawl-data-blocked'), [IMPORT]: h.fixture('crawl-data-import'),
        [LOGS]: h.fixture('crawl-data-logs'), [EMPTY]: h.fixture('crawl-data-empty'), ...(extra.crawls || {}) }, delays: extra.delays || {} },
      page_data: { $by: 'url', values: h.fixture('page-data') },
      ranges: { lists: [{ operator: 'Google', iso: '2026-10-26', dated: true }] },
    },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'csvfile put': { name: 'x.csv' },
      'leftovers stop': { error: 'unknown store command: leftovers' }, 'cloudflare status': { set: false }, 'companion send': { ok: true }, ...(extra.store || {}) },
    ...(extra.more || {}),
  };
}
async function opened(run, section, opts = {}) {
  const t = await B.page({ config: config(opts.extra), clock: opts.clock, colorScheme: opts.colorScheme, storage: opts.storage, timezoneId: opts.timezoneId });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate(([r, s]) => { loadCrawl(r); VekraShell.go(s); }, [run, section || 'overview']);
  await t.page.waitForFunction((r) => App.data && App.run === r, run);
  return t;
}
const text = (t, sel) => t.page.evaluate((s) => { const el = document.querySelector(s); return el ? el.innerText.replace(/\s+/g, ' ').trim() : null; }, sel);

test('a finished crawl opens on its Overview: figure band, top checks, categories, page groups; a box opens All Flags on its preset', async () => {
  const t = await opened(RUN, 'overview');
  await t.page.waitForFunction(() => App.diff);
  const band = await t.page.$$eval('#studio .band .bt', (els) => els.map((e) => [e.querySelector('.bt-l').firstChild.textContent, e.querySelector('.bt-v').textContent.replace(/\s+/g, ' ').trim()]));
  assert.deepStrictEqual(band.map((b) => b[0]), ['HTML Pages', 'Must Fix Checks', 'Review Checks', 'URLs With 4xx or 5xx', 'New Checks', 'Resolved Check']);
  assert.deepStrictEqual(band.map((b) => b[1]), ['21', '7', '7', '2', '2', '1']);
  const top = await t.page.$$eval('[data-card="ov-top"] .ovrow .ot', (els) => els.map((e) => e.textContent));
  assert.strictEqual(top.length, 8);
  assert.strictEqual(top[0], 'H1 Is Missing');
  const groups = await t.page.$$eval('[data-card="ov-groups"] tbody tr', (els) => els.map((e) => e.cells[0].textContent.trim().split(' ')[0]));
  assert.deepStrictEqual(groups.slice(0, 3), ['Blog', 'Static', 'Category']);
  assert.match(await text(t, '[data-card="ov-sum"]'), /Crawl Typei? Full Site Crawl Statusi? Complete .*XML Sitemap URLs Fetchedi? 20 \/ 24/);
  assert.deepStrictEqual(await t.page.$$eval('[data-card="ov-sum"] .kinfo', (b) => b.map((x) => x.getAttribute('data-info'))),
    ['ovSummary', 'colType', 'colStatus', 'render', 'ovSmCover', 'ovChecksRun', 'ovNa', 'aireview', 'col_status', 'ovTypes'], 'each fact of the summary has its explanation');
  assert.match(await text(t, '[data-card="ov-next"]'), /Configure Lighthouse….*Not run: requires Lighthouse/);
  await h.shot(t.page, 'overview-light');
  await t.page.click('#studio .bt[data-ovflags="fix"]');
  await t.page.waitForFunction(() => App.section === 'issues' && App.flagShow === 'fix');
  assert.strictEqual(await t.page.$$eval('#grid table[data-grid="issues:checks"] tr.r', (r) => r.length), 7);
  await t.page.click('#b-back');
  await t.page.waitForFunction(() => App.section === 'overview');
  assert.deepStrictEqual(t.outside, []);
  await t.clean();
});

test('Overview cards: a category where no check ran shows dashes, not zeros; a page group names its top check only while that check has flags', async () => {
  // An open ticket on the home page for a check that found nothing on this crawl.
  const data = h.fixture('crawl-data');
  data.tickets.push({ key: 'VK-9', state: 'open', severity: 'warn', check_id: 'ON-038', summary: 'Short title', template: 'home', urls: 1 });
  const run = 'example.com-20261027-1130';
  const t = await opened(run, 'overview', { extra: { crawls: { [run]: data } } });
  const cats = await t.page.$$eval('[data-card="ov-cats"] tbody tr', (rs) => Object.fromEntries(rs.map((r) => [r.cells[0].textContent,
    [...r.cells].slice(1).map((c) => c.textContent.trim() + (c.querySelector('.kdash') ? '(' + c.querySelector('.kdash').title + ')' : ''))])));
  assert.deepStrictEqual(cats.International, ['Not Applicable', '–(Not Run)', '–(Not Run)', 'Not Run'], 'all not applicable: nothing ran');
  assert.deepStrictEqual(cats.Performance, ['–(No check in this category ran)', '–(Not Run)', '–(Not Run)', '0 / 2'], 'none could run');
  assert.deepStrictEqual(cats.Content, ['H1 Is Missing', '3', '2', '6 / 6']);
  const groups = await t.page.$$eval('[data-card="ov-groups"] tbody tr', (rs) => Object.fromEntries(rs.map((r) => [r.querySelector('.oglabel').textContent,
    [(r.querySelector('.ogtop') || {}).textContent || '', r.cells[3].textContent]])));
  assert.deepStrictEqual(groups['Home Page'], ['', '1'], 'the ticket counts as a Review check of the group, but its check has no flags to show');
  assert.deepStrictEqual(groups['Category Pages'], ['H1 Is Missing', '0']);
  await t.clean();
});

test('the Overview\'s rows stay whole: a check\'s title, library link and New tag on one line; By Category and Page Groups within their cards', async () => {
  const t = await opened(RUN, 'overview');
  await t.page.waitForFunction(() => App.diff && document.querySelector('[data-card="ov-top"] .ktag'));
  const rows = await t.page.$$eval('[data-card="ov-top"] .ovrow, [data-card="ov-chg"] .ovrow', (rs) => rs.filter((r) => r.querySelector('.ktag')).map((r) => {
    const mid = (el) => { const b = el.getBoundingClientRect(); return Math.round(b.top + b.height / 2); };
    const parts = [r.querySelector('.ot'), r.querySelector('[data-kcheck]'), r.querySelector('.ktag')].filter(Boolean);
    return [r.querySelector('.ot').textContent, Math.max(...parts.map(mid)) - Math.min(...parts.map(mid))];
  }));
  assert.ok(rows.length >= 4, 'rows with a tag');
  for (const [title, spread] of rows) assert.ok(spread <= 4, title + ': its parts are ' + spread + ' px apart');
  const fit = await t.page.$$eval('[data-card="ov-cats"] table, [data-card="ov-groups"] table', (ts) => ts.map((x) => x.scrollWidth - x.parentElement.clientWidth));
  assert.deepStrictEqual(fit.map((d) => d <= 0), [true, true], 'tables overflow by ' + fit.join(', ') + ' px');
  await t.clean();
});

test('an Overview whose checks did not run: URL figures and "Not Run Yet" or "Not Run", the summary and page groups on the left, one Status Codes card on the right', async () => {
  const data = h.fixture('crawl-data');
  data.checks.forEach((c) => { c.state = 'cant'; });
  data.findings = [];
  delete data.summary;
  for (const [state, word] of [['interrupted', 'Not Run Yet'], ['done', 'Not Run']]) {
    const run = 'example.com-20261027-1140';
    const sites = h.fixture('audit-sites');
    sites.find((x) => x.host === 'example.com').crawls.unshift({ run, host: 'example.com', kind: 'crawl', state, started_at: 1793000000, urls: 30, left: 12 });
    const t = await opened(run, 'overview', { extra: { crawls: { [run]: data }, sites } });
    const band = await t.page.$$eval('#studio .band .bt', (els) => els.map((e) => e.querySelector('.bt-l').firstChild.textContent + ' ' + e.querySelector('.bt-v').textContent));
    assert.deepStrictEqual(band, ['URLs 30', 'HTML Pages 21', 'URLs With 4xx or 5xx 2', 'Checks ' + word], state);
    const cols = await t.page.$$eval('#studio .ovcols > div', (ds) => ds.map((d) => [...d.querySelectorAll('[data-card]')].map((c) => c.getAttribute('data-card'))));
    assert.deepStrictEqual(cols, [['ov-sum', 'ov-groups'], ['ov-codes']], state);
    const codes = await t.page.$eval('[data-card="ov-codes"]', (c) => [c.innerText.match(/Status Codes/g).length, [...c.querySelectorAll('.kinfo')].map((b) => b.getAttribute('data-info'))]);
    assert.deepStrictEqual(codes, [1, ['col_status', 'ovTypes']], 'one heading, its explanation on the card');
    await t.clean();
  }
});

test('a grid tab opens the section that shows it, with the check or the filter passed on', async () => {
  const t = await opened(RUN, 'overview');
  const cases = [['logs', {}, 'log', null], ['bots', {}, 'ai', null], ['compare', {}, 'compare', null], ['titles', { filter: 'missing' }, 'urls', 'titles'],
    ['tickets', {}, 'urls', 'tickets'], ['issues', {}, 'issues', null], ['hints', {}, 'issues', null], ['issues', { issue: 'ON-004' }, 'content', null]];
  for (const [tab, o, section, urlset] of cases) {
    const got = await t.page.evaluate(([tb, op]) => { VekraShell.go('overview'); toTechnical(tb, op); return [App.section, App.urlset, App.filter, App.issue || null]; }, [tab, o]);
    assert.strictEqual(got[0], section, tab);
    if (urlset) assert.strictEqual(got[1], urlset, tab);
    if (o.filter) assert.strictEqual(got[2], o.filter, tab);
    if (o.issue) assert.strictEqual(got[3], o.issue, tab);
  }
  await t.clean();
});

test('a category lists its checks by severity; a check shows its rule and flagged URLs; a row opens the inspector', async () => {
  const t = await opened(RUN, 'content');
  const rail = await t.page.$$eval('.rail .rgroup', (gs) => gs.map((g) => [(g.querySelector('h4, .rfold') || {}).textContent.replace(/\s+/g, ' ').trim(),
    [...g.querySelectorAll('.rrow .rt')].map((r) => r.textContent)]));
  assert.deepStrictEqual(rail[0], ['Must Fix URLs Flagged / Checked', ['H1 Is Missing', 'Duplicate Title', 'Title Tag Is Missing']]);
  assert.deepStrictEqual(rail[1][1], ['Title Over 60 Characters', 'Meta Description Is Missing']);
  assert.match(rail[2][0], /^Passed 1/);
  assert.deepStrictEqual(await t.page.$$eval('.rail .rsum .kinfo', (b) => b.map((x) => x.getAttribute('data-info'))), ['ovCatFix', 'ovCatRev', 'ovCatRun'],
    'the summary line explains its Must Fix, Review and Checks Run counts');
  await t.page.click('.rrow[data-rck="ON-004"] .rt');
  await t.page.waitForFunction(() => App.issue === 'ON-004');
  assert.match(await text(t, '.catmain .ckhead'), /H1 Is Missing.*Must Fix 4 \/ 24 URLs flagged \/ checked/);
  assert.match(await text(t, '.catmain .rulebox'), /Flagged When h1 is missing\.|Flagged When H1 is missing\./);
  const rows = await t.page.$$eval('.catmain table[data-grid="content:check:url"] tr.r', (rs) => rs.map((r) => r.cells[0].textContent.replace('↗', '') + ' | ' + r.cells[1].textContent));
  assert.deepStrictEqual(rows.sort(), ['/category/guides | No H1 on the page.', '/category/notes | No H1 on the page.', '/category/tools | No H1 on the page.', '/contact | No H1 on the page.']);
  await h.shot(t.page, 'category-check-light');
  await t.page.click('.catmain table[data-grid="content:check:url"] tr.r >> nth=0');
  await t.page.waitForFunction(() => App.sel && App.sel.kind === 'url');
  assert.strictEqual(await t.page.evaluate(() => document.querySelector('.work').classList.contains('nosel')), false);
  assert.match(await text(t, '#dview'), /Status Codei? 200/);
  assert.match(await text(t, '.rail .rdots'), /^3 2 Show the Check Names$/, 'beside the open inspector the rail folds to its dots');
  await t.page.click('.rail [data-railopen="1"]');
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-rail-open')), '1');
  await t.page.keyboard.press('Escape');
  await t.page.waitForFunction(() => !App.sel);
  await t.page.click('[data-rclose]');
  await t.page.waitForFunction(() => !App.issue);
  await t.clean();
});

test('a row of a check on a category screen opens the inspector by click and by double-click, also when the first crawl was made from the first-run screen', async () => {
  const t = await B.page({ config: config({ more: {} }) });
  await t.page.addInitScript(() => { window.__VEKRA_FAKE_CONFIG__.answers.sitesLater = window.__VEKRA_FAKE_CONFIG__.answers.sites; window.__VEKRA_FAKE_CONFIG__.answers.sites = []; });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded && document.querySelector('#grid .firstrun, #grid #nc-home, #nc-home'));
  // The first crawl is listed now, as after its end; its Overview opens, then a category.
  await t.page.evaluate((r) => { const a = window.__VEKRA_FAKE_CONFIG__.answers; a.sites = a.sitesLater; return loadSites().then(() => { loadCrawl(r); VekraShell.go('overview'); }); }, RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  await t.page.evaluate(() => VekraShell.go('content', { issue: 'ON-004' }));
  await t.page.waitForSelector('.catmain table[data-grid="content:check:url"] tr.r');
  const shown = () => t.page.evaluate(() => { const d = document.getElementById('detail'); return !!d && !d.hidden && d.offsetWidth > 0 && d.offsetHeight > 0; });
  assert.strictEqual(await shown(), false, 'no inspector before a row is chosen');
  await t.page.click('.catmain table[data-grid="content:check:url"] tr.r >> nth=0 >> td >> nth=1');
  await t.page.waitForFunction(() => App.sel && App.sel.kind === 'url');
  assert.strictEqual(await shown(), true, 'a click opens the inspector');
  await t.page.keyboard.press('Escape');
  await t.page.waitForFunction(() => !App.sel);
  await t.page.dblclick('.catmain table[data-grid="content:check:url"] tr.r >> nth=1 >> td >> nth=1');
  await t.page.waitForFunction(() => App.sel && App.sel.kind === 'url');
  assert.strictEqual(await shown(), true, 'a double-click opens it too');
  assert.match(await text(t, '#dview'), /Status Codei? 200/);
  // In a window 1280 wide the inspector narrows the table's column, so the controls above the rows take more
  // lines: the row clicked stays under the pointer, and the second click of a double-click lands on it again.
  await t.page.keyboard.press('Escape');
  await t.page.waitForFunction(() => !App.sel);
  await t.page.setViewportSize({ width: 1280, height: 760 });
  await t.page.evaluate(() => drawAll());
  const cell = '.catmain table[data-grid="content:check:url"] tr.r >> nth=1 >> td >> nth=0';
  await t.page.locator(cell).scrollIntoViewIfNeeded();
  const want = await t.page.evaluate(() => App.shown.url[1].url);
  const box = await t.page.locator(cell).boundingBox();
  await t.page.mouse.dblclick(box.x + box.width - 4, box.y + box.height / 2);
  await t.page.waitForFunction(() => App.sel && App.sel.kind === 'url');
  assert.strictEqual(await t.page.evaluate(() => App.sel.key), want, 'the row double-clicked is the one shown');
  assert.strictEqual(await shown(), true);
  const moved = await t.page.locator(cell).boundingBox();
  assert.ok(Math.abs(moved.y - box.y) < 2, 'the row stays where it was clicked: ' + box.y + ' then ' + moved.y);
  await t.clean();
});

test('a stored page is made inert on its parsed attributes: values that read like handlers show as written, a handler after a ">" in a value goes', async () => {
  const t = await opened(RUN, 'urls');
  const got = await t.page.evaluate(() => {
    const doc = inertDoc('<p title="a > b" onclick="x()">p</p><img alt="Says onerror=1 and onload = 2" src="a.png"><img alt="gt>" onerror="window.__x=1" src="b.png">' +
      "<img alt='q' src=c.png onload=z()><svg><a ONMOUSEOVER='y()'></a></svg><!-- <img onerror=c()> --><script type=\"application/ld+json\">{\"x\": \"<img onerror=1>\"}</script>");
    const imgs = [...doc.querySelectorAll('img')];
    return { alts: imgs.map((i) => i.getAttribute('alt')), handlers: [...doc.querySelectorAll('*')].flatMap((e) => [...e.attributes].map((a) => a.name)).filter((n) => /^on/i.test(n) || /inert/.test(n)),
      title: doc.querySelector('p').getAttribute('title'), script: doc.querySelector('script').textContent };
  });
  assert.deepStrictEqual(got.alts, ['Says onerror=1 and onload = 2', 'gt>', 'q'], 'the values show as the page wrote them');
  assert.deepStrictEqual(got.handlers.filter((n) => /^on/i.test(n)), [], 'no handler is left');
  assert.strictEqual(got.title, 'a > b');
  assert.strictEqual(got.script, '{"x": "<img onerror=1>"}', "a script's text stays as it is");
  await t.clean();
});

test('stored pages are read inert: scripts, handlers, frames and javascript: links neither run nor load; Back walks the pane', async () => {
  const t = await opened(RUN, 'urls');
  await t.page.evaluate((u) => inspectUrl(u), S + '/');
  const tab = async (k) => { await t.page.click(`#dtabs [data-dtab="${k}"]`); await t.page.waitForFunction((key) => App.dtab === key && !document.querySelector('#dview .kbusy'), k); };
  await tab('source');
  assert.match(await text(t, '#dview .dsrc'), /<script>window.__pwned = 1;/);
  assert.match(await text(t, '#dview .knote'), /^Raw HTML as fetched .* · Rendered HTML: rendering off for this crawl$/);
  await t.page.fill('[data-dfind]', '<img');
  await t.page.waitForFunction(() => document.querySelector('[data-dcount]').textContent === '1 / 3');
  await tab('images');
  const imgs = await t.page.$$eval('#dview table[data-kind="iimg"] tr.r', (rs) => rs.map((r) => [...r.cells].map((c) => c.textContent.trim())));
  assert.deepStrictEqual(imgs.map((r) => [r[0], r[3], r[4], r[5]]), [['hero.jpg', 'Missing', '1200 × 600', 'lazy'], ['x.png', 'Empty (Decorative)', 'Not Set', 'Not Set'], ['logo.png', 'Example logo', 'Not Set', 'Not Set']]);
  await tab('schema');
  const sd = await t.page.$$eval('#dview .sdrow > b', (bs) => bs.map((b) => b.textContent));
  assert.deepStrictEqual(sd, ['Organization', 'WebSite', 'Thing', 'Product']);
  assert.match(await text(t, '#dview .knote'), /^4 types · 2 JSON-LD blocks\. Verdicts from the Structured Data flags of this crawl\.$/);
  await tab('outlinks');
  const out = await t.page.$$eval('#dview table[data-kind="outl"] tr.r', (rs) => rs.map((r) => r.cells[0].innerHTML));
  assert.strictEqual(out.length, 4);
  assert.ok(out.every((c) => !/href="javascript|data-kurl="javascript|<img/i.test(c)), out.join('\n'));
  assert.strictEqual(await t.page.$$eval('#dview table[data-kind="outl"] a[data-kurl]', (as) => as.length), 3, 'only the web addresses are links');
  await tab('headers');
  assert.match(await text(t, '#dview table.kv'), /X-Note <script>alert\(1\)<\/script>/);
  const safe = await t.page.evaluate(() => ({
    pwned: window.__pwned, frames: document.querySelectorAll('iframe').length, handlers: document.querySelectorAll('[onerror],[onload],[onmouseover]').length,
    js: document.querySelectorAll('a[href^="javascript:" i]').length, external: [...document.images].filter((i) => i.src && !/^(data:|http:\/\/127\.0\.0\.1)/.test(i.src)).map((i) => i.src),
  }));
  assert.deepStrictEqual(safe, { pwned: undefined, frames: 0, handlers: 0, js: 0, external: [] });
  assert.strictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('page_data').length), 1, 'one stored page read per URL');
  await tab('inlinks');
  await t.page.click('#dview table[data-kind="inl"] tr.r >> nth=0');
  await t.page.waitForFunction(() => App.sel.key === 'https://www.example.com/about');
  await t.page.click('#ihead [data-dback]');
  await t.page.waitForFunction(() => App.sel.key === 'https://www.example.com/' && App.dtab === 'inlinks');
  await h.shot(t.page, 'inspector-light');
  await t.page.waitForTimeout(200);
  assert.deepStrictEqual(t.outside, []);
  await t.clean();
});

test('evidence: crawled text stays text, web addresses open only in the browser, phrases jump to the inspector tab', async () => {
  const t = await opened(RUN, 'security');
  await t.page.click('.rrow[data-rck="SE-001"] .rt');
  await t.page.waitForSelector('.catmain table[data-grid="security:check:url"] tr.r');
  const ev = await t.page.$eval('.catmain table[data-grid="security:check:url"] tr.r td:nth-child(2)', (td) => ({ html: td.innerHTML, links: [...td.querySelectorAll('a')].map((a) => a.getAttribute('href')) }));
  assert.deepStrictEqual(ev.links, ['https://evil.example/']);
  assert.ok(!/<img|javascript:alert\(1\)<\/a>/.test(ev.html));
  await t.page.click('.catmain table[data-grid="security:check:url"] td:nth-child(2) a[data-ourl]');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('opener.openUrl').length === 1);
  assert.strictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('opener.openUrl')[0].args), 'https://evil.example/');
  const hostile = await t.page.evaluate(() => {
    document.getElementById('overview').innerHTML = '<a href="#" data-ourl="javascript:window.__pwned=9">x</a>';
    document.querySelector('#overview a').click();
    return window.__VEKRA_FAKE__.calls('opener.openUrl').length;
  });
  assert.strictEqual(hostile, 1, 'data-ourl opens only web addresses');
  await t.page.evaluate(() => VekraShell.go('content', { issue: 'DU-006' }));
  await t.page.click('.catmain .evj[data-share="title"] >> nth=0');
  assert.match(await text(t, '.kdlg'), /^Pages Sharing This Title Same Title on 2 indexable pages\. Each needs its own; on language versions, the translated one\. URL Language Title H1 \/dup-a This Page en Same Title/);
  await t.page.click('.kdlg [data-share-url="https://www.example.com/dup-b"]');
  await t.page.waitForFunction(() => !document.querySelector('.kdlg') && App.sel && App.sel.key === 'https://www.example.com/dup-b');
  await t.page.evaluate(() => VekraShell.go('redirects'));
  await t.page.click('.rrow[data-rck="RE-004"] .rt');
  await t.page.click('.catmain .evj[data-jump="inlinks"]');
  await t.page.waitForFunction(() => App.sel && App.sel.key === 'https://www.example.com/old' && App.dtab === 'inlinks');
  await t.clean();
});

test('switching crawls quickly drops the answer of the first; a crawl that cannot be read says so and reads it again', async () => {
  const t = await B.page({ config: config({ delays: { [RUN]: 500 }, crawls: { broken: { error: 'Traceback (most recent call last):\nValueError: the crawl folder is damaged.' } } }) });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate(([a, b]) => { VekraShell.go('overview'); loadCrawl(a); loadCrawl(b); }, [RUN, LOGS]);
  await t.page.waitForTimeout(800);
  assert.deepStrictEqual(await t.page.evaluate(() => [App.run, !!App.data.logs]), [LOGS, true]);
  await t.page.evaluate(() => loadCrawl('broken'));
  await t.page.waitForSelector('#studio .kerr');
  assert.match(await text(t, '#studio .kerr'), /^This Crawl Could Not Be Read This crawl could not be read from this computer: the crawl folder is damaged\. Try Again reads it once more/);
  await t.page.click('#studio [data-retry]');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('crawl_data').filter((c) => c.args.run === 'broken').length === 2);
  await t.clean();
});

test('a blocked crawl: its screen says what to try, its checks did not run, and its status line has no Overview button', async () => {
  const t = await opened(BLOCKED, 'overview');
  assert.match(await text(t, '#studio .kbanner.bad'), /^Blocked: status code 403\. Cloudflare answered every request with a browser check\. Checks not run\. No tickets created\. Changing the user agent will not help/);
  assert.deepStrictEqual(await t.page.$$eval('#studio .bopt h4', (hs) => hs.map((x) => x.textContent)), ['What to Try', 'Re-Crawl', 'Import That Crawl']);
  assert.ok(await t.page.$('#b-step-allowlist'));
  await h.shot(t.page, 'overview-blocked-light');
  await t.page.evaluate(() => VekraShell.go('content'));
  assert.match(await text(t, '#grid .kstate'), /^Not run: the crawl was blocked \(403\) A blocked crawl has no flags/);
  assert.deepStrictEqual(await t.page.$$eval('#grid .kstate [data-st]', (bs) => bs.map((b) => b.textContent)), ['What to try']);
  assert.deepStrictEqual(await t.page.evaluate(() => App.issues.map((i) => i.needs)), ['the site blocked the crawl', 'the site blocked the crawl', 'the site blocked the crawl', 'the site blocked the crawl']);
  await t.clean();
});

test('a section chosen before any crawl is open opens as soon as the chosen crawl is read, with the page clock stopped', async () => {
  const t = await B.page({ config: config(), clock: true });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded && document.querySelector('#nav .nrow.nneed'));
  const want = await t.page.$eval('#nav .nrow.nneed', (b) => b.getAttribute('data-sec'));
  await t.page.click('#nav .nrow.nneed[data-sec="' + want + '"]');
  assert.strictEqual(await t.page.evaluate(() => App.wantSec), want);
  // No timer runs from here: the section opens because the crawl was read, not on a later tick.
  await t.page.clock.pauseAt(Date.parse('2026-10-27T14:00:00-05:00'));
  const got = await t.page.evaluate(async (run) => {
    await loadCrawl(run);
    for (let i = 0; i < 50; i++) await Promise.resolve();
    return { section: App.section, run: App.run, want: App.wantSec, title: document.getElementById('vt').textContent };
  }, RUN);
  assert.deepStrictEqual({ section: got.section, run: got.run, want: got.want }, { section: want, run: RUN, want: null });
  await t.clean();
});

test('checks that did not run say what they need, and their actions start the remedy', async () => {
  const t = await opened(RUN, 'gsc');
  assert.match(await text(t, '.rail .notrun'), /Not Run on This Crawl 1 Requires Google Search Console or Google Analytics 4 1 Connect…/);
  await t.page.click('.rrow[data-rck="OR-001"] .rt');
  assert.match(await text(t, '.catmain .kstate'), /^Not run: requires Google Search Console or Google Analytics 4 The check runs on the next crawl\. Connect…$/);
  // Google is signed in since the crawl: the next status read says so.
  await t.page.evaluate(async () => {
    window.__VEKRA_FAKE_CONFIG__.answers.connections = { ok: true, google: { client: true, connected: true, expired: false, accounts: ['owner@example.com'], email: 'owner@example.com', revoked: [] }, keys: {}, sites: {} };
    await VekraConnections.problemsFor('example.com');
    drawAll();
  });
  assert.match(await text(t, '.catmain .kstate'), /was connected after this crawl.*Run These Checks/);
  await t.page.click('.catmain .kstate [data-needgo]');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('run_job').length === 1);
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job')[0].args), { kind: 'recheck', args: [RUN, '--sources'] });
  // The AI review waits for the checks job to end: start it only then, however long the job takes.
  await t.page.waitForFunction(() => !App.busy);
  await t.page.evaluate(() => VekraShell.go('ai'));
  await t.page.evaluate(() => VekraShell.needGo('ai'));
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('run_job').length === 2);
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job')[1].args), { kind: 'aireview', args: [RUN] });
  await t.page.waitForFunction(() => !App.busy);
  await t.page.evaluate(() => VekraShell.needGo('recheck-dataforseo'));
  await t.page.fill('.kdlg #dfs-cap', '80');
  await t.page.click('.kdlg [data-dfsok]');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('run_job').length === 3);
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job')[2].args.args), ['example.com-20261027-1100', '--sources', '--dataforseo', '50'], 'the cap is kept within 0.5 to 50');
  await t.page.evaluate(() => VekraShell.go('performance'));
  assert.match(await text(t, '#grid .rail'), /No checks in this category ran on this crawl\..*Not Run 2.*Largest Contentful Paint Too Slow/);
  await t.clean();
});

test('All Flags filters and sorts, keeps its conditions and a saved All URLs view across a reload', async () => {
  const t = await opened(RUN, 'issues');
  await h.shot(t.page, 'all-flags-light');
  const titles = () => t.page.$$eval('#grid table[data-grid="issues:checks"] tr.r td:first-child', (tds) => tds.map((td) => td.textContent.replace(/\s*(New|Same|[+−]\d+)$/, '').trim()));
  assert.strictEqual((await titles()).length, 14);
  await t.page.click('#grid table[data-grid="issues:checks"] th[data-k="ck_pct"]');
  assert.strictEqual((await titles())[0], 'H1 Is Missing');
  await t.page.click('#grid [data-gfilter]');
  await t.page.click('#gpop [data-gpre="cant"]');
  await t.page.waitForFunction(() => App.flagShow === 'cant');
  assert.deepStrictEqual((await titles()).sort(), ['Bing Shows No Impressions', 'Content Only Visible After Rendering', 'Largest Contentful Paint Too Slow', 'Page Lost Clicks',
    'Total Blocking Time Too High', 'Visitors Rage Click']);
  await t.page.click('#gpop [data-pclose]');
  await t.page.click('#grid table[data-grid="issues:checks"] tr.r >> nth=0');
  await t.page.waitForFunction(() => App.issue && document.querySelector('.catmain .ckhead'));
  await t.page.click('.rail [data-rfold="issues:resolved"]');
  assert.match(await text(t, '.rail'), /Resolved vs\. Previous Crawl 1 Meta Description Over 155 Characters.* was 2/);
  await t.page.click('#b-back');
  await t.page.waitForFunction(() => !App.issue && App.flagShow === 'cant');
  await t.page.click('#grid [data-gfilter]');
  await t.page.click('#gpop [data-gpre="every"]');
  await t.page.click('#gpop [data-cadd]');
  await t.page.selectOption('#gpop [data-ck]', 'ck_cat');
  await t.page.selectOption('#gpop [data-cop]', 'equals');
  await t.page.fill('#gpop [data-cv]', 'content');
  await t.page.waitForFunction(() => document.querySelectorAll('#grid table[data-grid="issues:checks"] tr.r').length === 6);
  await t.page.click('#gpop [data-pclose]');
  await t.page.evaluate(() => VekraShell.go('urls'));
  await t.page.click('#grid [data-gfilter]');
  await t.page.click('#gpop [data-cadd]');
  await t.page.selectOption('#gpop [data-ck]', 'path');
  await t.page.selectOption('#gpop [data-cop]', 'starts with');
  await t.page.fill('#gpop [data-cv]', '/blog');
  await t.page.fill('#gpop [data-vname]', 'Blog Pages');
  await t.page.click('#gpop [data-vsave]');
  await t.page.click('#gpop [data-pclose]');
  await t.page.reload();
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('issues', { flagShow: 'every' }); }, RUN);
  await t.page.waitForFunction(() => App.data);
  assert.strictEqual((await titles()).length, 6, 'the conditions of All Flags stay');
  assert.strictEqual((await titles())[0], 'H1 Is Missing', 'and its sort');
  await t.page.evaluate(() => VekraShell.go('urls'));
  await t.page.evaluate(() => { localStorage.setItem('vekra-grid', JSON.stringify({ ...JSON.parse(localStorage.getItem('vekra-grid')), 'urls:internal:url': {} })); drawAll(); });
  assert.strictEqual(await t.page.$$eval('#grid table[data-grid="urls:internal:url"] tr.r', (r) => r.length), 25);
  await t.page.click('#grid [data-gfilter]');
  await t.page.click('#gpop [data-vopen="0"]');
  await t.page.waitForFunction(() => document.querySelectorAll('#grid table[data-grid="urls:internal:url"] tr.r').length === 8);
  await t.clean();
});

test('column widths: fitted so short columns show their content, a dragged width is kept (under zoom too), a double-click fits all, Fit Columns forgets', async () => {
  const t = await opened(RUN, 'urls');
  const G = 'urls:internal:url';
  const sized = () => t.page.waitForFunction(() => { const tb = document.querySelector('#grid table[data-grid]'); return tb && tb.classList.contains('gfix'); });
  await sized();
  const facts = await t.page.evaluate(() => {
    const tb = document.querySelector('#grid table[data-grid]');
    const ths = [...tb.tHead.rows[0].cells];
    const idx = (k) => ths.findIndex((th) => th.dataset.k === k);
    // A short column's cells are not cut: their content fits the column.
    const cut = ['status', 'size', 'ms', 'depth', 'inlinks', 'indexability'].filter((k) => [...tb.tBodies[0].rows].some((tr) => tr.cells[idx(k)] && tr.cells[idx(k)].scrollWidth > tr.cells[idx(k)].clientWidth + 1));
    const sum = ths.reduce((a, th) => a + th.offsetWidth, 0);
    return { grips: ths.every((th) => th.querySelector('.kgrip')), fixed: getComputedStyle(tb).tableLayout, cut, fills: tb.offsetWidth >= tb.parentElement.clientWidth - 1, sum, width: tb.offsetWidth };
  });
  assert.deepStrictEqual([facts.grips, facts.fixed, facts.cut, facts.fills], [true, 'fixed', [], true], JSON.stringify(facts));
  const grip = async (k) => t.page.evaluate((k) => { const r = document.querySelector('#grid table[data-grid] th[data-k="' + k + '"] .kgrip').getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; }, k);
  const width = (k) => t.page.evaluate((k) => document.querySelector('#grid table[data-grid] th[data-k="' + k + '"]').offsetWidth, k);
  const stored = () => t.page.evaluate((g) => (JSON.parse(localStorage.getItem('vekra-grid') || '{}')[g] || {}).w || null, G);
  // Dragging the Size grip 60 px wider stores that width, without sorting; a redraw (a sort by Status Code) keeps it.
  const before = await width('size');
  let at = await grip('size');
  await t.page.mouse.move(at.x, at.y); await t.page.mouse.down(); await t.page.mouse.move(at.x + 60, at.y, { steps: 3 }); await t.page.mouse.up();
  assert.strictEqual((await stored()).size, before + 60);
  assert.strictEqual(await t.page.evaluate((g) => (App.sort || {})[g] || null, G), null, 'the grip does not sort');
  await t.page.click('#grid table[data-grid] th[data-k="status"]');
  await sized();
  assert.strictEqual(await width('size'), before + 60);
  // At zoom 1.25 the pointer's travel counts in page pixels: 50 screen pixels are 40.
  await t.page.evaluate(() => { document.body.style.zoom = '1.25'; });
  const wide = await width('status');
  at = await grip('status');
  await t.page.mouse.move(at.x, at.y); await t.page.mouse.down(); await t.page.mouse.move(at.x + 50, at.y, { steps: 3 }); await t.page.mouse.up();
  assert.strictEqual((await stored()).status, wide + 40);
  await t.page.evaluate(() => { document.body.style.zoom = ''; });
  // A double-click on the Content Type grip fits every row, past the column's usual 150 px.
  at = await grip('content_type');
  await t.page.mouse.dblclick(at.x, at.y);
  const ct = (await stored()).content_type;
  assert.ok(ct > 150, 'fitted to the whole "text/html; charset=utf-8": ' + ct);
  assert.strictEqual(await width('content_type'), ct);
  // Fit Columns forgets the chosen widths.
  await t.page.click('#grid [data-gcols]');
  await t.page.click('#gpop [data-gfit]');
  assert.strictEqual(await stored(), null);
  await sized();
  assert.ok(await width('size') < before + 60);
  await t.context.close();
});

test('Export CSV of a filtered grid writes every one of its 600 rows, read back with the csv module', async () => {
  const big = h.fixture('crawl-data');
  big.pages = Array.from({ length: 800 }, (_, i) => ({ url: `${S}/p/${i}`, status: 200, content_type: i % 4 === 3 ? 'image/png' : 'text/html', title: `Page "${i}", =1+1`, size: 1000 + i, depth: 2, inlinks: 3 }));
  big.findings = []; big.tickets = []; big.alerts = []; big.changes = null;
  const t = await opened('big', 'urls', { extra: { crawls: { big } } });
  await t.page.evaluate(() => VekraShell.go('urls', { filter: 'html200' }));
  assert.strictEqual(await text(t, '#grid .gcount'), '600 HTML pages');
  assert.strictEqual(await t.page.$$eval('#grid table[data-grid="urls:internal:url"] tr.r', (r) => r.length), 25);
  await t.page.click('#grid [data-gexport]');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('store').some((c) => c.args.cmd === 'csvfile'));
  const put = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').find((c) => c.args.cmd === 'csvfile').args);
  assert.match(put.arg, /^www-example-com-all-urls-\d{4}-\d{2}-\d{2}\.csv$/);
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vekra-csv-')), 'out.csv');
  fs.writeFileSync(file, put.input);
  const py = 'import csv,sys,json\nrows=list(csv.reader(open(sys.argv[1],newline="",encoding="utf-8")))\nprint(json.dumps([len(rows),rows[0],rows[1]]))';
  const [count, head, first] = JSON.parse(execFileSync('python3', ['-c', py, file], { encoding: 'utf8' }));
  assert.strictEqual(count, 601);
  assert.deepStrictEqual(head, ['URL', 'Status Code', 'Indexability', 'Title', 'Content Type', 'Size', 'Crawl Depth', 'Internal Inlinks']);
  assert.deepStrictEqual(first, [`${S}/p/0`, '200', 'Indexable', 'Page "0", =1+1', 'text/html', '1000', '2', '3']);
  fs.rmSync(path.dirname(file), { recursive: true, force: true });
  await t.clean();
});

test('a crawl with a server log: its columns on All URLs and the Server Log view; none on a crawl without one', async () => {
  const t = await opened(LOGS, 'urls');
  const heads = () => t.page.$$eval('#grid table[data-grid="urls:internal:url"] th', (ths) => ths.map((th) => th.getAttribute('data-k')));
  assert.deepStrictEqual((await heads()).slice(-3), ['g_last', 'bot_visits', 'log_refused']);
  await t.page.evaluate(() => VekraShell.go('log'));
  await t.page.waitForFunction(() => /Bot IP lists from/.test(document.getElementById('grid').textContent));
  assert.match(await text(t, '#grid .kstrip'), /^5,400 Requests in the Logi? 1,200 Verified Bot Requests/);
  // The bots table: purpose, blocked and HTML pages as shares, the latest verified request, unverified; none verified is a muted tag.
  const bots = await t.page.$$eval('#grid table[data-grid="lg-bots"] tr.r', (rs) => rs.map((r) => [...r.cells].map((c) => c.textContent.trim())));
  assert.deepStrictEqual(bots[0].slice(0, 4).concat(bots[0].slice(6)), ['Googlebot', 'Google Search', '900', '20 / 900 (2%)', '3']);
  assert.match(bots[0][4], /^18 \/ \d+ \(\d+%\)$/);
  assert.notStrictEqual(bots[0][5], 'None Verified');
  const gpt = bots.find((b) => b[0] === 'GPTBot');
  assert.deepStrictEqual([gpt[3], gpt[5]], ['0 / 300 (0%)', 'None Verified']);
  await t.page.click('#grid table[data-grid="lg-bots"] tr.r >> nth=0');
  assert.match(await text(t, '#dview'), /Blocked With 429 15 \/ 900 \(2%\)/);
  assert.match(await text(t, '#grid'), /Other bots: 40 \/ 2,000 \(2%\) requests blocked with 429, 10 with 403\. Browsers and others: 0 \/ 2,200 \(0%\) blocked with 429, 2 with 403\./);
  // Each of the three tables has the grid bar: its count in its unit, its search, its CSV file.
  const barCount = (id) => text(t, `#grid [data-gid="${id}"] .gcount`);
  const csvName = async (id) => {
    const before = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'csvfile').length);
    await t.page.click(`#grid [data-gid="${id}"] [data-gexport]`);
    await t.page.waitForFunction((n) => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'csvfile').length > n, before);
    return t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'csvfile').pop().args.arg);
  };
  assert.strictEqual(await barCount('lg-bots'), `${bots.length} bots`);
  assert.match(await csvName('lg-bots'), /-server-log-bots-\d{4}-\d{2}-\d{2}\.csv$/);
  // The search reads the purpose too: "Google Search".
  await t.page.fill('#grid [data-gid="lg-bots"] [data-gq]', 'search');
  await t.page.waitForFunction(() => document.querySelectorAll('#grid table[data-grid="lg-bots"] tr.r').length === 1);
  assert.strictEqual(await barCount('lg-bots'), `1 / ${bots.length} bots`);
  await t.page.click('#grid [data-logtab="orphans"]');
  assert.deepStrictEqual(await t.page.$$eval('#grid table[data-grid="lg-orphans"] tr.r', (rs) => rs.map((r) => r.cells[2].textContent)), ['12', '4']);
  assert.match(await barCount('lg-orphans'), /^2 URLs, \d+ answered 200/);
  assert.ok(await t.page.$('#grid [data-gid="lg-orphans"] .gcount .kcode, #grid [data-gid="lg-orphans"] .gcount [class*="code"]'), 'the 200 is a status tag');
  assert.match(await csvName('lg-orphans'), /-server-log-orphans-/);
  await t.page.click('#grid [data-logtab="never"]');
  assert.deepStrictEqual(await t.page.$$eval('#grid table[data-grid="lg-never"] tr.r', (rs) => rs.map((r) => r.cells[1].textContent)), ['1', '0']);
  assert.strictEqual(await barCount('lg-never'), '2 HTML Pages. The 2 most linked of 6 are listed.', 'the log counts more than the table lists');
  assert.match(await csvName('lg-never'), /-server-log-never-visited-/);
  await t.page.fill('#grid [data-gid="lg-never"] [data-gq]', 'soil');
  await t.page.waitForFunction(() => document.querySelectorAll('#grid table[data-grid="lg-never"] tr.r').length === 1);
  // The fold box of where to get a log is there only without results; here the view has results.
  assert.strictEqual(await t.page.$('#grid [data-kfold="log-where"]'), null);
  await t.page.evaluate(() => { App.aiView = 'agents'; VekraShell.go('ai'); });
  assert.deepStrictEqual(await t.page.$$eval('#grid table[data-grid="ai:agents:agent"] tr.r', (rs) => rs.map((r) => r.cells[0].textContent + ' ' + r.cells[2].textContent)),
    ['GPTBot 1 / 2', 'ClaudeBot 2 / 2', 'Google-Extended Token Only']);
  assert.deepStrictEqual(await t.page.$$eval('#grid table[data-grid="ai:resp:url"] tr.r', (rs) => rs.map((r) => [...r.cells].slice(1).map((c) => c.textContent).join(' | '))),
    ['820 | 403 12 words | 200 815 words', '300 | 200 300 words | 200 298 words']);
  // AI Bots: two fold boxes, remembered by their ids, each with its own search and CSV file.
  assert.deepStrictEqual(await t.page.$$eval('#grid .kfoldbox [data-kfold]', (bs) => bs.map((b) => b.getAttribute('data-kfold') + ' ' + b.textContent)),
    ['ai-agents User Agents 3 user agents', 'ai-resp Response by User Agent 2 URLs']);
  assert.match(await csvName('ai:agents:agent'), /-ai-user-agents-/);
  // Each cell of the file as the screen writes it, never a raw list.
  const agentsCsv = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'csvfile').pop().args.input);
  assert.doesNotMatch(agentsCsv, /\[/);
  assert.match(agentsCsv.split(/\r?\n/)[1], /^GPTBot,.*,1 \/ 2,/);
  // What the screen names in an empty cell, the file names too (a dash is an empty field).
  const screenRow = await t.page.$$eval('#grid table[data-grid="ai:agents:agent"] tr.r', (rs) => [...rs[2].cells].map((c) => (c.textContent === '–' ? '' : c.textContent)));
  const fileRow = agentsCsv.split(/\r?\n/)[3].split(',');
  assert.deepStrictEqual(fileRow.slice(0, screenRow.length), screenRow, 'the Google-Extended row as the screen writes it');
  assert.match(await csvName('ai:resp:url'), /-ai-response-by-user-agent-/);
  await t.page.fill('#grid [data-gid="ai:agents:agent"] [data-gq]', 'claude');
  await t.page.waitForFunction(() => document.querySelectorAll('#grid table[data-grid="ai:agents:agent"] tr.r').length === 1);
  assert.deepStrictEqual(await t.page.evaluate(() => App.botQ), { ag: 'claude', ur: '' });
  assert.strictEqual(await t.page.$$eval('#grid table[data-grid="ai:resp:url"] tr.r', (rs) => rs.length), 2, 'the other table keeps its rows');
  await t.page.click('#grid [data-kfold="ai-resp"]');
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-fold-ai-resp')), '0');
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('urls', { urlset: 'internal' }); }, RUN);
  await t.page.waitForFunction(() => App.data && !App.data.logs);
  assert.ok(!(await heads()).includes('bot_visits'));
  await t.clean();
});

test('a server log read without any bot IP list says so and how to get them; each tab counts its table; the CSV files write what the tables show', async () => {
  const d = h.fixture('crawl-data-logs');
  d.logs.bots = d.logs.bots.map((b) => ({ ...b, verified: 0, not_verified: b.verified, html200_visited: 0 }));
  d.logs.verified = 0;
  d.logs.how = 'A request counts for a bot only when its address is on the list its company publishes (dated copies in the app; Meta\'s list is the prefixes of its network AS32934); a name used from any other address never counts as the bot. No address was looked up anywhere.';
  const t = await opened(LOGS, 'log', { extra: { crawls: { [LOGS]: d }, more: { answers: { ...config().answers, crawl_data: { $by: 'run', values: { [LOGS]: d } },
    ranges: { lists: [{ list: 'googlebot', operator: 'Google', copy: 'missing' }, { list: 'gptbot', operator: 'OpenAI', copy: 'missing' }] } } } } });
  await t.page.waitForFunction(() => /No bot IP lists are on this computer/.test(document.getElementById('grid').textContent));
  assert.match(await text(t, '#grid .kwarnline'), /^No bot IP lists are on this computer, so no request can be verified as a bot's\. Update downloads the list each bot publishes \(it needs an internet connection\); then run the log analysis again\.$/);
  // Under that warning the explanation speaks of no copies in the app.
  assert.match(await t.page.evaluate(() => document.getElementById('grid').textContent), /its company publishes \(Meta's list is the prefixes of its network AS32934\); a name used/);
  assert.doesNotMatch(await t.page.evaluate(() => document.getElementById('grid').textContent), /dated copies/);
  // The switch's label stands alone; the lists' line and its Update button follow on their own line.
  assert.strictEqual(await t.page.$eval('#grid label:has([data-logrdns])', (l) => l.textContent.trim()), 'Also verify by reverse DNS');
  assert.ok(await t.page.$('#grid .loglists [data-logupdate]'));
  const csvOf = async () => {
    const before = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'csvfile').length);
    await t.page.click('#grid [data-gexport]');
    await t.page.waitForFunction((n) => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'csvfile').length > n, before);
    return t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'csvfile').pop().args);
  };
  for (const [tab, file] of [['bots', 'server-log-bots'], ['never', 'server-log-never-visited'], ['orphans', 'server-log-orphans']]) {
    await t.page.click(`#grid [data-logtab="${tab}"]`);
    const label = await text(t, `#grid [data-logtab="${tab}"]`);
    const rows = await t.page.$$eval('#grid table[data-grid] tr.r', (r) => r.length);
    assert.strictEqual(label.replace(/^.* · /, ''), String(rows), `${tab}: the tab counts its table`);
    assert.match(await text(t, '#grid .gcount'), new RegExp('^' + rows + ' '));
    const put = await csvOf();
    assert.match(put.arg, new RegExp(`-${file}-\\d{4}-\\d{2}-\\d{2}\\.csv$`), tab);
    const lines = put.input.trim().split(/\r?\n/);
    assert.strictEqual(lines.length, rows + 1, `${tab}: the file holds the table's rows`);
    if (tab === 'orphans') {
      const shown = await t.page.$$eval('#grid table[data-grid="lg-orphans"] tr.r', (rs) => rs.map((r) => r.cells[r.cells.length - 1].textContent.trim()));
      assert.ok(lines[1].endsWith(`"${shown[0]}"`) || lines[1].endsWith(`,${shown[0]}`), `the latest request as the screen writes it: ${lines[1]}`);
      assert.doesNotMatch(put.input, /,1793\d{6}/);
    }
  }
  await t.clean();
});

test('tooltips: kept 12 px inside the window, above the button near the bottom, pinned by a click, closed by Escape and by scrolling', async () => {
  const t = await opened(RUN, 'overview');
  const place = (x, y, zoom) => t.page.evaluate(([x, y, z]) => {
    document.body.style.zoom = z || '';
    const b = document.createElement('button');
    b.className = 'kinfo'; b.setAttribute('data-info', 'ovCats'); b.textContent = 'i';
    b.style.cssText = `position:fixed;left:${x}px;top:${y}px;z-index:99999`;
    document.body.appendChild(b);
    return b.getBoundingClientRect().toJSON();
  }, [x, y, zoom]);
  await place(1420, 100);
  await t.page.hover('body > button.kinfo');
  let tip = await t.page.$eval('#kinfo', (k) => ({ ...k.getBoundingClientRect().toJSON(), hidden: k.hidden }));
  assert.strictEqual(tip.hidden, false);
  assert.ok(Math.abs(tip.right - (1440 - 12)) < 1.5, 'right edge 12 px inside: ' + tip.right);
  await t.page.evaluate(() => document.querySelector('body > button.kinfo').remove());
  const b = await place(300, 890);
  await t.page.hover('body > button.kinfo');
  tip = await t.page.$eval('#kinfo', (k) => k.getBoundingClientRect().toJSON());
  assert.ok(Math.abs(tip.bottom - (b.top - 8)) < 1.5, 'above the button near the bottom');
  await t.page.click('body > button.kinfo');
  await t.page.mouse.move(700, 300);
  await t.page.waitForTimeout(250);
  assert.strictEqual(await t.page.$eval('#kinfo', (k) => k.hidden), false, 'pinned by the click');
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.$eval('#kinfo', (k) => k.hidden), true);
  await t.page.hover('body > button.kinfo');
  assert.strictEqual(await t.page.$eval('#kinfo', (k) => k.hidden), true, 'Escape keeps it closed over the same button');
  await t.page.hover('#studio .khead');
  await t.page.hover('body > button.kinfo');
  assert.strictEqual(await t.page.$eval('#kinfo', (k) => k.hidden), false);
  await t.page.click('body > button.kinfo');
  await t.page.evaluate(() => document.getElementById('studio').dispatchEvent(new Event('scroll')));
  assert.strictEqual(await t.page.$eval('#kinfo', (k) => k.hidden), true, 'a scroll closes a pinned tooltip');
  await t.page.evaluate(() => document.querySelector('body > button.kinfo').remove());
  const z = await place(200, 200, '1.25');
  await t.page.hover('body > button.kinfo');
  tip = await t.page.$eval('#kinfo', (k) => ({ top: parseFloat(k.style.top) }));
  assert.ok(Math.abs(tip.top - (z.bottom / 1.25 + 8)) < 1.5, 'at zoom 1.25, 8 page pixels (10 screen pixels) under the button: ' + tip.top + ' ' + z.bottom);
  await t.clean();
});

test('screenshots in dark: the Overview, a blocked crawl, a category with a check open, All Flags and the inspector', async () => {
  const t = await opened(RUN, 'overview', { colorScheme: 'dark' });
  await t.page.waitForFunction(() => App.diff);
  await h.shot(t.page, 'overview-dark');
  await t.page.evaluate(() => VekraShell.go('content', { issue: 'ON-004' }));
  await h.shot(t.page, 'category-check-dark');
  await t.page.evaluate(() => VekraShell.go('issues'));
  await h.shot(t.page, 'all-flags-dark');
  await t.page.evaluate(() => { VekraShell.go('urls'); inspectUrl('https://www.example.com/'); });
  await h.shot(t.page, 'inspector-dark');
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('overview'); }, BLOCKED);
  await t.page.waitForFunction(() => App.data && App.run.indexOf('1025') > 0);
  await h.shot(t.page, 'overview-blocked-dark');
  await t.clean();
});

test('the sidebar: five crawls and a link to all, Compare needs two crawls, the Home row can go, a section wanted before a property opens', async () => {
  const sites = h.fixture('audit-sites');
  const base = sites[0].crawls[0];
  sites[0].crawls = sites[0].crawls.concat([1, 2].map((i) => ({ ...base, run: 'old-' + i, started_at: base.started_at - 86400 * 30 * i, label: 'Vekra crawl ' + i })));
  const t = await B.page({ config: { ...config(), answers: { ...config().answers, sites } }, storage: { 'vekra-nav-home': 'off' } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.waitForSelector('#nav [data-sec="overview"]');
  assert.strictEqual(await t.page.$('#nav [data-sec="home"]'), null, 'no Home row');
  assert.match(await text(t, '#nav .nhint'), /No Property Open/);
  await t.page.click('#nav [data-sec="overview"]');
  assert.strictEqual(await t.page.evaluate(() => [App.wantSec, document.getElementById('swpop').hidden].join()), 'overview,false');
  await t.page.evaluate((r) => loadCrawl(r), RUN);
  await t.page.waitForFunction(() => App.section === 'overview' && !App.wantSec && document.querySelector('#studio .band'));
  assert.strictEqual(await t.page.$$eval('#crawls .crow', (c) => c.length), 5);
  assert.match(await text(t, '#crawls'), /Crawls 6.*All 6 crawls ›/);
  await t.page.click('#brand');
  await t.page.waitForFunction(() => App.section === 'home');
  await t.page.evaluate((r) => loadCrawl(r), EMPTY);
  await t.page.waitForFunction(() => App.data && App.run.indexOf('empty') === 0);
  assert.deepStrictEqual(await t.page.$eval('#nav [data-sec="compare"]', (b) => [b.disabled, b.title]), [true, 'Needs two crawls of this property']);
  await t.page.evaluate(() => VekraShell.go('overview'));
  assert.match(await text(t, '#studio'), /^Overview Started .* · 0 URLs · JavaScript rendering off No URLs fetched\. This crawl ended before its first response/);
  assert.strictEqual(await t.page.$('#studio .band'), null, 'a crawl without pages ends with its banners');
  await t.clean();
});

test('the sidebar: Full Audit shows a spinner while an audit runs, and none once it ends', async () => {
  const t = await B.page({ config: config() });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.waitForSelector('#nav [data-sec="audit"]');
  assert.strictEqual(await t.page.$('#nav [data-sec="audit"] .ncount'), null);
  await t.page.evaluate(() => { VekraAudit.running = () => true; VekraShell.nav(); });
  assert.strictEqual(await t.page.getAttribute('#nav [data-sec="audit"] .ncount', 'title'), 'An audit is running');
  assert.ok(await t.page.$('#nav [data-sec="audit"] .ncount .kspin'));
  await t.page.evaluate(() => { VekraAudit.running = () => false; VekraShell.nav(); });
  assert.strictEqual(await t.page.$('#nav [data-sec="audit"] .ncount'), null);
  await t.clean();
});

test('the Server Log of a crawl without a log: "Ask for the Log…" opens the letter to the host, and "Where to Get an Access Log" folds open and stays open', async () => {
  const t = await opened(RUN, 'log');
  await t.page.waitForSelector('#grid [data-logask]');
  assert.match(await text(t, '#grid .kstate'), /^No Server Log Yet /);
  const where = '#grid .logwhere';
  assert.strictEqual(await t.page.isVisible(`${where} .kfoldbody`), false, 'closed at first');
  await t.page.click(`${where} [data-kfold="log-where"]`);
  assert.match(await text(t, `${where} .kfoldbody`), /^cPanel or Plesk Metrics › Raw Access \(cPanel\) or Logs \(Plesk\): download the access log\. A \.gz file works\. Your Own Nginx or Apache [\s\S]* Shopify, Wix, Squarespace No server log is available\./);
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-fold-log-where')), '1');
  await t.page.click('#grid [data-logask]');
  await t.page.waitForSelector('.kdlg .k-logask');
  assert.strictEqual(await t.page.textContent('.kdlg .kdlg-t'), 'Ask for the Server Log');
  assert.match(await t.page.inputValue('.kdlg .k-logask'), /^Hello,\n\nCould you send me the web server access logs of example\.com for the last 30 days\?/);
  await t.page.keyboard.press('Escape');
  await t.clean();
});

test('the job panel\'s closing line is each job\'s own: the bot view and the server log say what they found and open their tab; backlinks and prompts their counts', async () => {
  const results = {
    botview: [{ run: LOGS, requests: 40, agents: { GPTBot: [1, 2], ClaudeBot: [2, 2] } }, /^Checked in \d+ seconds, 40 requests: GPTBot full page served on 1 of 2, ClaudeBot full page served on 2 of 2$/, 'ai'],
    logs: [{ run: LOGS, requests: 5400, window: ['2026-10-01', '2026-10-27'], bots: { Googlebot: [20, 900], GPTBot: [0, 300] } },
      /^Read in \d+ seconds: 5,400 requests from 2026-10-01 to 2026-10-27\. Googlebot blocked on 20 \/ 900 \(2%\)\.$/, 'log'],
    backlinks: [{ found: 12, urls: 30, name: 'Ahrefs' }, /^Backlink data for 12 of 30 URLs from Ahrefs in \d+ seconds\.$/, null],
    prompts: [{ answers: 18, pages: 6, errors: 2, first_error: 'the model did not answer' }, /^18 answers on 6 pages, 2 failed: the model did not answer in \d+ seconds\.$/, null],
  };
  const jobs = {};
  for (const k in results) jobs[k] = { answerAfter: 0, events: [{ at: 100, end: { ok: true, result: results[k][0] } }] };
  const t = await opened(LOGS, 'overview', { extra: { more: { jobs } } });
  for (const k in results) {
    await t.page.evaluate((kind) => run(kind, 'A job', (lines) => ({
      botview: () => engine.botView(App.run, 20, lines), logs: () => engine.logs(App.run, '/tmp/access.log', false, lines),
      backlinks: () => engine.backlinks(App.run, 'ahrefs', 5, lines), prompts: () => engine.prompts(App.run, ['p1'], 5, '', lines) }[kind]())), k);
    await t.page.waitForFunction(() => !App.busy);
    // The job's banner stands inside the main area, not flush with its edges.
    const inset = await t.page.evaluate(() => { const j = document.getElementById('job').getBoundingClientRect(), m = document.querySelector('main.content').getBoundingClientRect(); return [j.left - m.left, m.right - j.right]; });
    assert.ok(inset[0] >= 8 && inset[1] >= 8, `the job banner's insets: ${inset}`);
    const line = (await text(t, '#j-step')).replace(/ Close$/, '');
    assert.match(line, results[k][1], k);
    if (results[k][2]) await t.page.waitForFunction((s) => App.section === s, results[k][2]);
    if (k === 'botview') {
      // The bot test's tables under AI Search's own name; All URLs keeps its URL table.
      assert.strictEqual(await t.page.evaluate(() => App.aiView || 'agents'), 'agents');
      assert.match(await text(t, '#grid .aiview'), /User Agents/);
      assert.notStrictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-urlset')), 'bots');
      await t.page.evaluate(() => VekraShell.go('urls'));
      assert.strictEqual(await t.page.evaluate(() => App.tab), 'internal');
      await t.page.evaluate(() => VekraShell.go('overview'));
    }
  }
  await t.clean();
});

// The log analysis writes its period in US Central time; the window writes it in its own clock and form,
// in the job's closing line as in the Log Period tile, whatever the window's time zone.
test('the server log job\'s closing line gives its period in the window\'s clock and form, as the Log Period tile does', async () => {
  const window = ['Wednesday, December 23, 2026, 6:38 PM CT', 'Thursday, July 2, 2026, 12:07 AM CT'];
  const at = [Date.parse('2026-12-24T00:38:00Z') / 1000, Date.parse('2026-07-02T05:07:00Z') / 1000];
  for (const zone of ['America/Chicago', 'Asia/Tokyo']) {
    const jobs = { logs: { answerAfter: 0, events: [{ at: 100, end: { ok: true, result: { run: LOGS, requests: 5400, window, bots: {} } } }] } };
    const t = await opened(LOGS, 'overview', { extra: { more: { jobs } }, timezoneId: zone });
    await t.page.evaluate(() => run('logs', 'A job', (lines) => engine.logs(App.run, '/tmp/access.log', false, lines)));
    await t.page.waitForFunction(() => !App.busy);
    const want = await t.page.evaluate((ts) => ts.map((x) => K.day(x)), at);
    assert.match((await text(t, '#j-step')).replace(/ Close$/, ''), new RegExp(`requests from ${want[0]} to ${want[1]}\\. `), zone);
    await t.clean();
  }
});

test('All URLs opens on its URL table when an older version stored the bot test\'s view as its own: bar, View menu and rows', async () => {
  const t = await opened(LOGS, 'urls', { storage: { 'vekra-urlset': 'bots', 'vekra-section': 'urls' } });
  await t.page.waitForSelector('#grid .gbar');
  assert.strictEqual(await t.page.evaluate(() => App.tab), 'internal');
  assert.ok(await t.page.$('#grid .gview'), 'the View menu switches between the URL tables');
  assert.doesNotMatch(await text(t, '#grid'), /No AI Bot Test Yet/);
  assert.ok((await t.page.$$('#grid tbody tr')).length > 0);
  await t.page.evaluate(() => VekraShell.go('urls', { urlset: 'bots' }));
  assert.strictEqual(await t.page.evaluate(() => App.tab), 'internal', 'no way in: the bot tables are AI Search\'s');
  await t.clean();
});

test('the Crawl menu\'s Re-Fetch items: failed, 5xx and 4xx URLs with their counts, the selected URL, their note; one of them runs the refetch job', async () => {
  const t = await opened(RUN, 'urls', { extra: { more: { jobs: { refetch: { answerAfter: 0, events: [{ at: 100, end: { ok: true, result: { refetched: 1 } } }] } } } } });
  const menu = async () => {
    await t.page.click('#b-recrawl');
    return t.page.$$eval('#kmenu .km-i', (els) => els.map((e) => [e.querySelector('span').textContent, (e.querySelector('small') || {}).textContent || '', e.disabled]));
  };
  let items = await menu();
  const refetch = items.filter((i) => /^Re-Fetch|^Re-fetched/.test(i[0]));
  assert.deepStrictEqual(refetch, [
    ['Re-Fetch Failed URLs', '1 URL · No response: timeouts, DNS and connection errors', false],
    ['Re-Fetch 5xx URLs', '1 URL · Server errors', false],
    ['Re-Fetch 4xx URLs', '1 URL · Client errors (404, 410…)', false],
    ['Re-Fetch Selected URL', 'Select a URL in a table first', true],
    ['Re-fetched URLs are updated in this crawl, then all checks run again.', ' ', true],
  ]);
  await t.page.keyboard.press('Escape');
  await t.page.evaluate(() => { App.sel = { kind: 'url', key: 'https://www.example.com/about', row: App.byUrl['https://www.example.com/about'] }; });
  items = await menu();
  assert.deepStrictEqual(items.find((i) => i[0] === 'Re-Fetch Selected URL'), ['Re-Fetch Selected URL', '/about', false]);
  await t.page.click('#kmenu .km-i:has-text("Re-Fetch 4xx URLs")');
  await t.page.waitForFunction(() => !App.busy);
  const job = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job').map((c) => c.args));
  assert.deepStrictEqual(job, [{ kind: 'refetch', args: [RUN, '--which', '4xx'] }]);
  assert.match(await text(t, '#job'), /URLs Re-Fetched on example\.com Re-fetched 1 URLs in \d+ seconds; checks and tickets updated\./);
  await t.clean();
});

test('a resume that reaches a crawl stopped at its URL limit from the queue says so, and opens no limit question nobody asked for', async () => {
  const t = await opened(RUN, 'overview');
  await t.page.evaluate((r) => { const c = App.sites.find((s) => s.host === 'example.com').crawls.find((x) => x.run === r); c.state = 'limit'; c.left = 25; }, RUN);
  const asked = await t.page.evaluate((r) => resumeCrawl(r, { queued: true }), RUN);
  assert.strictEqual(asked, false);
  assert.strictEqual(await t.page.$('.kdlg'), null, 'no dialog');
  assert.match(await t.page.textContent('#toast'), /^example\.com reached its URL limit: Continue Past the Limit in its Crawl menu raises it\./);
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job').length), 0);
  await t.clean();
});

test('All Flags: the Flags figure carries its change against the previous crawl\'s flags when the two crawls compare', async () => {
  const CASES = [
    ['comparable crawls', {}, '+1', '20 in the previous crawl'],
    ['the previous crawl has four times the HTML pages', { sites: h.fixture('audit-sites').map((s) => (s.host === 'example.com' ? { ...s, crawls: s.crawls.map((c, i) => (i === 1 ? { ...c, html200: 90 } : c)) } : s)) }, null, null],
  ];
  for (const [name, answers, pill, tip] of CASES) {
    const t = await B.page({ config: (() => { const c = config(); Object.assign(c.answers, answers); return c; })() });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => App.loaded);
    await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('issues'); }, RUN);
    await t.page.waitForFunction(() => App.data && App.diff);
    await t.page.waitForSelector('#studio .kstrip, #grid .kstrip, .kstrip');
    const box = await t.page.evaluate(() => {
      const b = [...document.querySelectorAll('.kstrip .ks')].filter((x) => /^Flags?/.test(x.querySelector('.ks-l').firstChild.textContent))[0];
      const p = b && b.querySelector('.kpill');
      return [b ? b.querySelector('.ks-v b').textContent : null, p ? p.textContent : null, p ? p.getAttribute('title') : null];
    });
    assert.strictEqual(box[0], '21', name);
    assert.strictEqual(box[1], pill, name);
    if (tip) assert.match(box[2], new RegExp('^' + tip), name);
    await t.clean();
  }
});

test('the check table\'s and the image table\'s figures say what they count as their tooltip', async () => {
  const t = await opened(RUN, 'issues');
  const CASES = [
    ['ck_clicks', { ck_clicks: 1200, count: 4 }, '1,200', 'Google Search Console clicks on the URLs this check flags'],
    ['ck_sessions', { ck_sessions: 30, count: 4 }, '30', 'Google Analytics 4 organic sessions landing on the URLs this check flags'],
    ['ck_keyev', { ck_keyev: 2, count: 4 }, '2', 'Google Analytics 4 key events in organic sessions on the URLs this check flags'],
    ['ck_visits', { ck_visits: 75, count: 4 }, '75', 'Microsoft Clarity sessions on the URLs this check flags'],
    ['ck_idx', { ck_idx: 3, count: 4 }, '3', '3 / 4 indexable: status 2xx, no noindex, canonical to itself or none'],
    ['im_pages', { im_pages: 12 }, '12', 'HTML pages that use this image'],
  ];
  for (const [key, row, text, tip] of CASES) {
    const got = await t.page.evaluate(([k, r]) => { const d = document.createElement('div'); d.innerHTML = cellHtml(k, r); const s = d.querySelector('[title]'); return [d.textContent, s && s.getAttribute('title')]; }, [key, row]);
    assert.deepStrictEqual(got, [text, tip], key);
  }
  await t.clean();
});
