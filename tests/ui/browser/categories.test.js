'use strict';
// The category screens and All Flags against the fake shell and a recorded
// crawl: the Search Console figures of the checks in the rails and the check
// table, the rail beside an open inspector, the All Flags rail by category,
// AI Search's user-agent view, the Not-Run actions, a local model's reading.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
// The recorded crawl, or the same crawl without any search data (Search Console, Analytics, Clarity).
function crawl(noSearch) {
  const d = h.fixture('crawl-data');
  if (!noSearch) return d;
  delete d.gsc; delete d.ga4; delete d.clarity;
  d.pages.forEach((p) => { for (const k of Object.keys(p)) if (/^(clicks|impressions|ga_|cl_)/.test(k)) delete p[k]; });
  return d;
}
function config(o = {}) {
  return {
    answers: {
      sites: h.fixture('audit-sites'),
      crawl_data: { $by: 'run', values: { [RUN]: crawl(o.noSearch) } },
      page_data: { $by: 'url', values: h.fixture('page-data') },
      ranges: { lists: [] },
    },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'csvfile put': { name: 'x.csv' },
      'leftovers stop': { error: 'unknown store command: leftovers' }, 'cloudflare status': { set: false }, 'companion send': { ok: true } },
  };
}
async function opened(section, o = {}) {
  const t = await B.page({ config: config(o), clock: true, storage: o.storage });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate(([r, s]) => { loadCrawl(r); VekraShell.go(s); }, [RUN, section]);
  await t.page.waitForFunction((r) => App.data && App.run === r && App.diff, RUN);
  return t;
}
const text = (t, sel) => t.page.evaluate((s) => { const el = document.querySelector(s); return el ? el.innerText.replace(/\s+/g, ' ').trim() : null; }, sel);
const railRow = (t, id) => t.page.evaluate((i) => {
  const r = document.querySelector('.rail .rrow[data-rck="' + i + '"]');
  return r ? { right: r.querySelector('.rr').innerText.replace(/\s+/g, ' ').trim(), tip: r.getAttribute('title') } : null;
}, id);
const heads = (t, grid) => t.page.$$eval('table[data-grid="' + grid + '"] th', (ths) => ths.map((th) => th.getAttribute('data-k')));

test('sorting by clicks: the rail rows and their tooltips give the clicks of the flagged URLs, the check\'s URL table has a Clicks column; without Search Console data neither, and no sort line', async () => {
  const t = await opened('links');
  assert.match(await text(t, '.rail .rsort'), /^Sort By URLs Clicks Visits Sessions/);
  assert.strictEqual(await t.page.$eval('.rail .rsort .btn.on', (b) => b.textContent), 'Clicks', 'the default sort');
  const row = await railRow(t, 'IN-001B');
  assert.match(row.right, /^2 \/ 24 · 124 clicks 2 indexable/);
  assert.match(row.tip, /^2 \/ 24 URLs checked are flagged \(8%\), 124 Google Search Console clicks\. 2 \/ 2 indexable: /);
  await t.page.click('.rrow[data-rck="IN-001B"] .rt');
  await t.page.waitForFunction(() => App.issue === 'IN-001B');
  assert.ok((await heads(t, 'links:check:url')).includes('clicks'), 'the flagged URLs carry their clicks');
  await t.page.click('.rail [data-isort="urls"]');
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-issue-sort')), 'urls');
  const byUrls = await railRow(t, 'IN-001B');
  assert.match(byUrls.right, /^2 \/ 24 2 indexable/);
  assert.doesNotMatch(byUrls.tip, /clicks/);
  await t.clean();

  const u = await opened('links', { noSearch: true, storage: { 'vekra-issue-sort': 'clicks' } });
  assert.strictEqual(await u.page.$('.rail .rsort'), null, 'no sort line without the data');
  assert.doesNotMatch((await railRow(u, 'IN-001B')).right, /click/);
  await u.page.click('.rrow[data-rck="IN-001B"] .rt');
  await u.page.waitForFunction(() => App.issue === 'IN-001B');
  assert.ok(!(await heads(u, 'links:check:url')).includes('clicks'));
  await u.clean();
});

test('All Flags: the Clicks column of the check table sums the clicks of each check\'s flagged URLs; a check without flags has none; the clicks box opens the checks with flags', async () => {
  const t = await opened('issues', { storage: { 'vekra-issue-sort': 'urls' } });
  await t.page.evaluate(() => { App.flagShow = 'fix'; drawAll(); });
  await t.page.click('.kstrip [data-fshow="all"][title^="Google Search Console clicks summed over the 12 distinct flagged URLs"]');
  await t.page.waitForFunction(() => App.flagShow === 'all');
  await t.page.evaluate(() => { App.flagShow = 'every'; drawAll(); });
  const cells = await t.page.evaluate(() => {
    const tb = document.querySelector('table[data-grid="issues:checks"]');
    const at = [...tb.querySelectorAll('th')].findIndex((th) => th.getAttribute('data-k') === 'ck_clicks');
    const out = {};
    tb.querySelectorAll('tr.r').forEach((tr) => { const c = tr.cells[at]; out[tr.cells[0].textContent.replace(/\s*(New|Same|[+−]\d+)$/, '').trim()] = [c.textContent, (c.querySelector('[title]') || {}).title || null]; });
    return out;
  });
  assert.deepStrictEqual(cells['Internal URL Returns 4xx, 5xx or No Response'], ['124', 'Google Search Console clicks on the URLs this check flags']);
  assert.deepStrictEqual(cells['Title Over 60 Characters'], ['120', 'Google Search Console clicks on the URLs this check flags']);
  assert.deepStrictEqual(cells['Title Under 30 Characters'], ['–', 'No clicks: no flagged URL']);
  await t.clean();
});

test('the rail beside an open inspector folds to its dots until the names are kept; Fold to Dots stands in the summary line; without the pane, or docked at the bottom, the names show', async () => {
  const t = await opened('content');
  await t.page.click('.rail [data-rfold="content:none"]');
  assert.strictEqual(await t.page.$eval('.rrow[data-rck="ON-038"] .ndot', (d) => getComputedStyle(d).visibility), 'hidden', 'a passed check has no mark');
  await t.page.click('.rrow[data-rck="ON-004"] .rt');
  await t.page.click('.catmain table[data-grid="content:check:url"] tr.r >> nth=0');
  await t.page.waitForFunction(() => App.sel && App.sel.kind === 'url');
  assert.match(await text(t, '.rail .rdots'), /^3 2 Show the Check Names$/);
  assert.strictEqual(await t.page.$eval('.rail', (r) => Math.round(r.getBoundingClientRect().width)), 48);
  assert.strictEqual(await t.page.$eval('.rail .rrow .rt', (r) => getComputedStyle(r).display), 'none');
  await t.page.click('.rail [data-railopen="1"]');
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-rail-open')), '1');
  assert.match(await text(t, '.rail .rsum'), /Checks Runi? Fold to Dots$/);
  await t.page.click('.rail .rsum [data-railopen="0"]');
  assert.ok(await t.page.$('.rail.dots'));
  await t.page.click('#detail [data-ddock]');
  assert.strictEqual(await t.page.$('.rail.dots'), null, 'docked at the bottom the pane is not beside the rail');
  assert.strictEqual(await t.page.$('.rail [data-railopen]'), null);
  await t.page.click('#detail [data-ddock]');
  assert.ok(await t.page.$('.rail.dots'));
  await t.page.setViewportSize({ width: 1100, height: 920 });
  await t.page.waitForFunction(() => !document.querySelector('.rail.dots'));
  await t.page.setViewportSize({ width: 1440, height: 920 });
  await t.page.waitForFunction(() => document.querySelector('.rail.dots'));
  await t.page.keyboard.press('Escape');
  await t.page.waitForFunction(() => !App.sel);
  assert.strictEqual(await t.page.$('.rail.dots'), null, 'the names are back with the pane closed');
  assert.match(await text(t, '.rail .rrow[data-rck="ON-004"]'), /^H1 Is Missing/);
  await t.clean();
});

test('All Flags: a check opened keeps the List / By Category choice in its rail\'s sort line; By Category lists the flagged checks under their categories; another section starts on the list', async () => {
  const t = await opened('issues');
  await t.page.click('#grid table[data-grid="issues:checks"] tr.r >> nth=0');
  await t.page.waitForFunction(() => App.issue && document.querySelector('.catmain .ckhead'));
  assert.match(await text(t, '.rail .rsort'), /View List By Category$/);
  const groups = () => t.page.$$eval('.rail .rgroup > h4', (hs) => hs.map((x) => x.firstChild.textContent.trim()));
  assert.deepStrictEqual(await groups(), ['Must Fix', 'Review']);
  await t.page.click('.rail [data-fview="cat"]');
  assert.deepStrictEqual(await groups(), ['Indexability', 'Redirects', 'Sitemaps', 'Internal & External Links', 'Content', 'Images', 'Accessibility', 'Security']);
  assert.deepStrictEqual(await t.page.$$eval('.rail .rgroup', (gs) => [...gs.filter((g) => /^Content/.test(g.textContent))[0].querySelectorAll('.rrow .rt')].map((x) => x.textContent).slice(0, 3)),
    ['H1 Is Missing', 'Duplicate Title', 'Title Tag Is Missing'], 'Must Fix first within a category');
  await t.page.click('[data-rclose]');
  await t.page.waitForFunction(() => !App.issue);
  assert.strictEqual(await t.page.$$eval('#grid table[data-grid="issues:checks"] tr.ghead', (r) => r.length) > 0, true, 'the table is grouped by category too');
  await t.page.evaluate(() => VekraShell.go('content'));
  await t.page.evaluate(() => VekraShell.go('issues'));
  assert.strictEqual(await t.page.$$eval('#grid table[data-grid="issues:checks"] tr.ghead', (r) => r.length), 0, 'a section change starts All Flags on its list');
  await t.clean();
});

test('AI Search counts its checks run as the Overview does and opens on what the AI bots\' user agents are served, with a View choice of All HTML Pages kept for the session; its button runs the bot test on 20 URLs', async () => {
  const t = await opened('ai');
  // A local model's reading is no check run: the rail counts as the Overview does.
  assert.match(await text(t, '.rail .rsum'), /0 \/ 1 Checks Runi?$/);
  assert.match(await text(t, '.rail .knone'), /^No checks in this category ran on this crawl\.$/);
  await t.page.evaluate(() => VekraShell.go('overview'));
  assert.strictEqual(await t.page.$eval('[data-card="ov-cats"] tr[data-go="ai"] td:last-child', (td) => td.textContent), '0 / 1');
  await t.page.evaluate(() => VekraShell.go('ai'));
  assert.match(await text(t, '.catmain'), /^View User Agents All HTML Pages No AI Bot Test Yet What ChatGPT, Claude, Perplexity and Meta receive from this site\. Run AI Bot Test/);
  await t.page.selectOption('.catmain [data-aiview]', 'pages');
  await t.page.waitForSelector('.catmain table[data-grid="ai:pages:url"]');
  assert.strictEqual(await t.page.$eval('.catmain .gbar [data-gview]', (s) => s.value), 'pages');
  await t.page.evaluate(() => { VekraShell.go('content'); VekraShell.go('ai'); });
  assert.ok(await t.page.$('.catmain table[data-grid="ai:pages:url"]'), 'the view chosen stays');
  await t.page.selectOption('.catmain .gbar [data-gview]', 'agents');
  await t.page.waitForSelector('.catmain [data-botrun]');
  await t.page.click('.catmain [data-botrun]');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('run_job').length === 1);
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job')[0].args), { kind: 'botview', args: [RUN, '--sample', '20'] });
  await t.clean();
});

test('Not-Run actions: the server-log action opens the Server Log; a local model\'s reading has neither Verify Fix nor the check switch', async () => {
  const t = await opened('performance');
  await t.page.evaluate(() => VekraShell.needGo('log'));
  await t.page.waitForFunction(() => App.section === 'log');
  await t.page.evaluate(() => VekraShell.go('ai'));
  await t.page.click('.rail [data-rfold="ai:ai"]');
  await t.page.click('.rrow[data-rck="TE-015"] .rt');
  await t.page.waitForFunction(() => App.issue === 'TE-015');
  assert.match(await text(t, '.catmain .rulebox'), /^A local model's reading, not verified: not counted in flags\./);
  assert.doesNotMatch(await text(t, '.catmain .ckhead'), /Verify Fix|Turn Off/);
  await t.page.click('.rrow[data-rck="CO-002"] .rt');
  await t.page.waitForFunction(() => App.issue === 'CO-002');
  assert.match(await text(t, '.catmain .ckhead'), /Turn Off or Change Level/, 'a check that is not an AI reading keeps its switch');
  await t.clean();
});

test('the rule box reads the rule, else the acceptance text cleaned of its origin, its asides and a leading Fail or Flag', async () => {
  const t = await opened('content');
  await t.page.click('.rrow[data-rck="ON-004"] .rt');
  await t.page.waitForFunction(() => App.issue === 'ON-004');
  const CASES = [
    [{ acceptance: 'Fail: h1 is missing (origin rule).' }, 'H1 is missing.'],
    [{ acceptance: 'Flag on pages whose H1 is empty. Origin: rule 12.' }, 'Pages whose H1 is empty.'],
    [{ acceptance: 'Fail on : pages without an H1' }, 'Pages without an H1'],
    [{ acceptance: 'Flagged when the H1 is missing.' }, 'The H1 is missing.'],
    [{ acceptance: 'Failing pages have no H1 (see the guide).' }, 'Failing pages have no H1.'],
    [{ acceptance: 'Flags pages without an H1.' }, 'Flags pages without an H1.'],
    [{ rule: 'Flagged when no h1 element is found.', acceptance: 'Fail: ignored' }, 'No h1 element is found.'],
  ];
  for (const [def, want] of CASES) {
    const got = await t.page.evaluate((d) => {
      const c = checkOf('ON-004');
      c.rule = d.rule || ''; c.acceptance = d.acceptance;
      drawAll();
      const h = [...document.querySelectorAll('.catmain .rulebox h4')].filter((x) => x.textContent === 'Flagged When')[0];
      return h ? h.nextElementSibling.textContent : null;
    }, def);
    assert.strictEqual(got, want, JSON.stringify(def));
  }
  await t.clean();
});
