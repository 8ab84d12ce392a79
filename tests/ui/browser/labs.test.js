'use strict';
// The Labs screens against the fake shell: Analysis lists the reports, reads
// a Markdown report with its Sections and a file report in the computer's
// viewer; the Action Plan drops a repeated untouched item and saves it,
// drafts the flagged checks, saves once 400 ms after the last change on the
// page clock, restores a removed item with Undo, and stops reordering when
// sorted by another column. Screenshots light and dark.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
const REPORT = { id: 'a1', title: 'Draft Analysis of example.com (Nov 1)', by: 'Vekra, draft', added: 1793520000, kind: 'md', run: RUN, path: '/data/analyses/a1.md',
  text: '# Draft Analysis of example.com (Nov 1)\n\n## Business context (to write)\n\nWhat changed.\n\n## Current state\n\n| Metric | Value |\n|---|---|\n| HTML pages | 21 HTML pages |\n\n- **H1 Is Missing**: 4 URLs.\n\n## Prioritized flags\n\n1. Fix the H1 first.\n\n## Methodology and limitations\n\nA <script>alert(1)</script> and [x](javascript:alert(1)).' };
const PDF = { id: 'a2', title: 'Agency Review', by: 'Ann', added: 1793000000, kind: 'pdf', path: '/data/analyses/a2.pdf', run: '' };
const PLAN = { items: [
  { id: 'p1', title: 'Resolve: Missing Title', why: '1 page, must fix', check: 'ON-036', done: false, status: 'todo', owner: '', note: '', own: false },
  { id: 'p2', title: 'Resolve: Missing title (3 pages)', why: '', check: 'ON-036', done: false, status: 'todo', owner: '', note: '', own: false },
  { id: 'p3', title: 'Write the store hours page', why: '', check: '', done: false, status: 'doing', owner: 'Ann', note: 'After the launch', own: true },
], saved: 1793000000 };
function config(store = {}) {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data') } } },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'cloudflare status': { set: false }, 'companion send': { ok: true },
      'analysis get': { analyses: [REPORT, PDF] }, 'analysis update': { analyses: [REPORT, PDF] }, 'plan get': PLAN, 'plan put': { ok: true }, 'csvfile put': { name: 'action-plan-example.com.csv' }, ...store },
  };
}
async function opened(section, opts = {}) {
  const t = await B.page({ config: config(opts.store), clock: opts.clock, colorScheme: opts.colorScheme, storage: opts.storage });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); }, RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  await t.page.evaluate((s) => VekraShell.go(s), section);
  // Timers move only with the test's runFor, not with the time the browser takes.
  if (opts.clock) await t.page.clock.pauseAt(await t.page.evaluate(() => Date.now() + 1000));
  return t;
}
const puts = (t) => t.page.evaluate(() => __VEKRA_FAKE__.log.filter((e) => e.cmd === 'store' && e.args.cmd === 'plan' && e.args.action === 'put').map((e) => JSON.parse(e.args.input)));

test('Analysis: the reports listed, a draft read in today\'s wording with its Sections, markup left as text; a PDF opens in the viewer', async () => {
  const t = await opened('analysis');
  await t.page.waitForSelector('#studio .amd');
  const list = await t.page.$$eval('#studio .arep', (b) => b.map((x) => x.innerText.replace(/\s+/g, ' ').trim()));
  assert.match(list[0], /^Draft Analysis of example\.com \(.*2026\) Draft .* · Markdown$/);
  assert.match(list[1], /^Agency Review .* · PDF$/);
  const secs = await t.page.$$eval('#studio .atoc [data-atoc]', (b) => b.map((x) => x.innerText.replace(/\s+/g, ' ').trim()));
  assert.deepStrictEqual(secs, ['Business Context To Write', 'Current State', 'Prioritized Flags', 'Methodology and Limitations']);
  const html = await t.page.$eval('#studio .amd', (a) => a.innerHTML);
  assert.doesNotMatch(html, /<script|href="javascript/);
  assert.match(html, /<td><b>21 HTML pages<\/b><\/td>/);
  assert.ok(!/<h2>Draft Analysis/.test(html), 'the title heading is not repeated');
  await h.shot(t.page, 'analysis-light');
  await t.page.click('#studio [data-areviewed]');
  await t.page.waitForFunction(() => __VEKRA_FAKE__.log.some((e) => e.cmd === 'store' && e.args.cmd === 'analysis' && e.args.action === 'update'));
  const upd = await t.page.evaluate(() => __VEKRA_FAKE__.log.filter((e) => e.args.cmd === 'analysis' && e.args.action === 'update').map((e) => JSON.parse(e.args.input)));
  assert.deepStrictEqual(upd, [{ id: 'a1', by: '' }]);
  await t.page.click('#studio [data-arep="a2"]');
  await t.page.waitForFunction(() => /PDF File/.test(document.querySelector('#studio .kres').innerText));
  assert.strictEqual(await t.page.$('#studio .amd'), null, 'no reader for a file');
  await t.page.click('#studio .kres .kstate [data-aopen]');
  await t.page.waitForFunction(() => __VEKRA_FAKE__.log.some((e) => e.cmd === 'opener.openPath'));
  await t.clean();
});

test('Analysis in the dark', async () => {
  const t = await opened('analysis', { colorScheme: 'dark', storage: { 'vekra-theme': 'dark' } });
  await t.page.waitForSelector('#studio .amd');
  await h.shot(t.page, 'analysis-dark');
  await t.clean();
});

test('Action Plan: a repeat dropped and saved, drafting, one save 400 ms after the last change, Undo after Remove, no reordering when sorted by Owner', async () => {
  const t = await opened('plan', { clock: true });
  await t.page.clock.runFor(100);
  await t.page.waitForSelector('#studio table.ktbl');
  let saved = await puts(t);
  assert.strictEqual(saved.length, 1, 'the drop is saved at once');
  assert.deepStrictEqual(saved[0].items.map((i) => [i.id, i.title, i.why]), [['p1', 'Resolve: Title Tag Is Missing', '1 URL, Must Fix'], ['p3', 'Write the store hours page', '']]);
  // The figures' words, without their explanation buttons.
  const strip = await t.page.$$eval('#studio .kstrip .ks', (e) => e.map((x) => [...x.childNodes].map((n) => (n.querySelector ? [...n.childNodes].filter((m) => !(m.classList && m.classList.contains('kinfo'))).map((m) => m.textContent).join('') : n.textContent)).join(' ').replace(/\s+/g, ' ').trim()));
  assert.deepStrictEqual(strip.slice(0, 4), ['2 Items', '1 Must Fix Items', '1 In Progress', '0 / 2 Done']);
  assert.deepStrictEqual(await t.page.$$eval('#studio .kstrip .ks .kinfo', (b) => b.map((x) => x.getAttribute('data-info'))), ['plItems', 'plMust', 'plDone', 'plResolved']);
  assert.match(strip[4], /Resolved in This Crawl/);
  await t.page.click('#studio [data-pldraft]');
  await t.page.waitForSelector('.kdlg [data-dadd]');
  assert.match(await t.page.innerText('.kdlg-t'), /^Add the Next 12 of 13 Flagged Checks\?$/);
  assert.match(await t.page.innerText('.kdlg-b'), /The 1 other check with flags is added next, with the same button\./);
  await t.page.click('.kdlg [data-dadd]');
  await t.page.clock.runFor(200);
  await t.page.selectOption('#studio [data-plstatus="p3"]', 'done');
  await t.page.clock.runFor(399);
  const early = await puts(t);
  assert.strictEqual(early.length, 1, 'no save before 400 ms after the last change: ' + JSON.stringify(early.map((p) => p.items.length)));
  await t.page.clock.runFor(2);
  saved = await puts(t);
  assert.strictEqual(saved.length, 2, 'one save for the two changes');
  assert.strictEqual(saved[1].items.length, 14);
  assert.deepStrictEqual(saved[1].items.find((i) => i.id === 'p3'), { ...PLAN.items[2], status: 'done', done: true });
  assert.strictEqual(saved[1].cleared, false);
  await h.shot(t.page, 'action-plan-light');
  // Remove the second item, then Undo: it comes back at its place.
  const before = await t.page.evaluate(() => VekraPlan._plans()['example.com'].items.map((i) => i.id));
  await t.page.click('#studio [data-plmenu="' + before[1] + '"]');
  await t.page.click('#kmenu .km-i.danger');
  assert.match(await t.page.innerText('#toast'), /^Removed: .*\s+Undo$/);
  await t.page.click('#toast .ktoast-a');
  assert.deepStrictEqual(await t.page.evaluate(() => VekraPlan._plans()['example.com'].items.map((i) => i.id)), before);
  await t.page.click('#studio [data-ksort="pl-items|owner"]');
  await t.page.waitForFunction(() => document.querySelector('#studio [data-plup]') && [...document.querySelectorAll('#studio [data-plup], #studio [data-pldown]')].every((b) => b.disabled));
  assert.strictEqual(await t.page.$eval('#studio .pldrag', (d) => d.title), 'Sort by # to reorder');
  await t.page.click('#studio [data-plmenu="p1"]');
  const offs = await t.page.$$eval('#kmenu .km-i', (b) => b.map((x) => [x.querySelector('span').textContent, x.disabled]));
  assert.deepStrictEqual(offs.filter((x) => /^Move/.test(x[0])).map((x) => x[1]), [true, true, true]);
  await t.clean();
});

test('Action Plan: a check\'s link opens that check in the open crawl', async () => {
  const t = await opened('plan');
  await t.page.waitForSelector('#studio [data-plcheck="ON-036"]');
  await t.page.click('#studio [data-plcheck="ON-036"]');
  await t.page.waitForFunction(() => App.issue === 'ON-036');
  assert.deepStrictEqual(await t.page.evaluate(() => [App.run, !!App.data]), [RUN, true], 'the crawl stays open');
  await t.clean();
});

test('Action Plan in the dark', async () => {
  const t = await opened('plan', { colorScheme: 'dark', storage: { 'vekra-theme': 'dark' } });
  await t.page.waitForSelector('#studio table.ktbl');
  await h.shot(t.page, 'action-plan-dark');
  await t.clean();
});

// Competitors: example.com against rival.example, each at its last crawl with checks, the comparison recorded from the engine's shape.
function rivals(extra = {}) {
  const sites = h.fixture('audit-sites').map((s) => (s.host === 'example.com' ? { ...s, crawls: s.crawls.map((c, i) => (i === 0 ? { ...c, checks: 590, findings: 37 } : c)) } : s));
  sites.push({ host: 'rival.example', crawls: [
    { run: 'rival.example-20261026-0900', host: 'rival.example', label: 'Vekra sample of Oct 26', kind: 'sample', state: 'done', started_at: 1793437200, urls: 120, html200: 100, checks: 590, findings: 40, left: 0 },
    { run: 'rival.example-20261027-0900', host: 'rival.example', label: 'Vekra sample of Oct 27', kind: 'sample', state: 'interrupted', started_at: 1793523600, urls: 12, html200: 10, left: 100 }] });
  return { sites, projects: { $keep: { folders: [], recent: [], competitors: { 'example.com': ['rival.example', 'other.example'] }, competitors2: { 'example.com': { secondary: ['far.example'], off: [] } }, ...extra } } };
}
async function compOpen(opts = {}) {
  const r = rivals();
  const t = await B.page({ config: { ...config({ 'sitescompare get': h.fixture('sitescompare'), ...(opts.store || {}) }), answers: { sites: r.sites, projects: r.projects, crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data'), ...(opts.data || {}) } } } },
    colorScheme: opts.colorScheme, clock: !!opts.clockAt, clockAt: opts.clockAt, storage: { 'vekra-rivals-declined': '["example.com"]', ...(opts.storage || {}) } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((run) => { loadCrawl(run); }, RUN);
  await t.page.waitForFunction((run) => App.data && App.run === run, RUN);
  await t.page.waitForFunction(() => K.mod('VekraSites') && VekraSites.competitorsOf('example.com').length === 2);
  await t.page.evaluate(() => VekraShell.go('competitors'));
  await t.page.waitForSelector('#studio .cptable');
  return t;
}

test('Competitors: the left pane by role, the metrics ranked with the gap to the best competitor, the advantages; pasting six domains with four primaries', async () => {
  const t = await compOpen();
  const pane = await t.page.$$eval('#studio .kpane .cprow', (r) => r.map((x) => x.innerText.replace(/\s+/g, ' ').trim()));
  assert.strictEqual(pane.length, 4);
  assert.match(pane[0], /^example\.com Full Site Crawl/);
  assert.match(pane[1], /^rival\.example Sample Crawl/);
  assert.match(pane[2], /^other\.example Not Crawled Yet/);
  assert.match(pane[3], /^far\.example Search Data Only/);
  const asked = await t.page.evaluate(() => __VEKRA_FAKE__.log.filter((e) => e.cmd === 'store' && e.args.cmd === 'sitescompare').map((e) => e.args.arg));
  assert.deepStrictEqual(asked, ['example.com-20261027-1100,rival.example-20261026-0900'], 'the interrupted newer crawl is not compared');
  // Each cell's words without its explanation button.
  const rows = await t.page.$$eval('#studio .cptable tbody tr[data-cpmetric]', (r) => r.map((x) => [...x.cells].map((c) => { const b = [...c.querySelectorAll('.kinfo')]; b.forEach((x) => { x.style.display = 'none'; }); const w = c.innerText.replace(/\s+/g, ' ').trim(); b.forEach((x) => { x.style.display = ''; }); return w; })));
  const by = Object.fromEntries(rows.map((r) => [r[0].replace(/ List the checks behind each number$/, ''), r.slice(1)]));
  assert.deepStrictEqual(by['HTML Pages'], ['21', 'Size: Not Ranked', '100']);
  assert.deepStrictEqual(by['Checks With Must Fix Flags'], ['7', '4 checks behind vs. rival.example', '3']);
  assert.match(by['HTML Pages Missing H1'][1], /^17\.0? pts behind vs\. rival\.example$|^17 pts behind vs\. rival\.example$/);
  assert.match(by['Response Time (Median)'][1], /^80 ms behind/);
  assert.strictEqual(by['Checks With Review Flags'][1], '2 checks ahead');
  const cls = await t.page.$$eval('#studio .cptable tbody tr[data-cpmetric] td.cpv', (c) => c.map((x) => x.className));
  assert.ok(cls.some((c) => /cp-best/.test(c)) && cls.some((c) => /cp-worst/.test(c)));
  const strip = await t.page.$$eval('#studio .kstrip .ks', (e) => e.map((x) => x.innerText.replace(/\s+/g, ' ').trim()));
  assert.match(strip.join(' | '), /2 Properties Compared/);
  await h.shot(t.page, 'competitors-light');
  await t.page.click('#studio [data-cptab="adv"]');
  await t.page.waitForSelector('#studio table.ktbl');
  const adv = await t.page.$$eval('#studio table.ktbl tbody tr', (r) => r.map((x) => x.cells[0].innerText.replace(/\s*Show it in All Metrics$/, '').trim()));
  assert.strictEqual(adv[0], 'HTML Pages Missing Title', 'the largest relative gap first (none missing on the rival), shares first, then the gap');
  // Four primaries listed, six new domains pasted: one primary, five secondary.
  await t.page.evaluate(() => VekraSites.setCompetitors('example.com', ['rival.example', 'other.example', 'c.example', 'd.example'], ['far.example'], []));
  await t.page.click('#studio [data-cpadd]');
  await t.page.fill('.kdlg [data-cp1]', 'one.example\ntwo.example, three.example\nfour.example five.example six.example rival.example');
  await t.page.dispatchEvent('.kdlg [data-cp1]', 'input');
  assert.match(await t.page.innerText('.kdlg .cpsum'), /^1 direct competitor: one\.example\. 5 indirect competitors: two\.example, three\.example, four\.example, five\.example, six\.example\. Over the 5 direct ones: two\.example, three\.example, four\.example, five\.example, six\.example added as indirect\..* Already listed, left as they are: rival\.example\.$/);
  await t.page.uncheck('.kdlg [data-cpnow]');
  await t.page.click('.kdlg [data-cpok]');
  const roles = await t.page.evaluate(() => [VekraSites.competitorsOf('example.com'), VekraSites.secondaryOf('example.com')]);
  assert.deepStrictEqual(roles, [['rival.example', 'other.example', 'c.example', 'd.example', 'one.example'], ['far.example', 'two.example', 'three.example', 'four.example', 'five.example', 'six.example']]);
  assert.strictEqual(await t.page.textContent('#toast span'), '6 competitors added to example.com.');
  await t.clean();
});

test('Competitors: a number opens its exact view (All Flags by severity, All URLs with its conditions, the other crawl loaded first); the checks behind a number show all and open at the check', async () => {
  const RIVAL = 'rival.example-20261026-0900';
  // A fixed clock: the rival's crawl is of this year, so its date reads without one.
  const t = await compOpen({ data: { [RIVAL]: { ...h.fixture('crawl-data'), site: 'https://rival.example/' } }, clockAt: new Date('2026-11-05T12:00:00Z') });
  const cell = (label, col) => `#studio .cptable tr[data-cpmetric]:has(td.cpm:text-matches("^${label}")) td.cpv >> nth=${col}`;
  assert.match(await t.page.getAttribute(cell('Checks With Must Fix Flags', 0) + ' >> button', 'title'), /Opens All Flags, Must Fix\.$/);
  assert.match(await t.page.getAttribute(cell('Client Error', 1) + ' >> button', 'title'), /Opens the crawl of rival\.example \(Oct 31\) in All URLs\.$/);
  await t.page.click(cell('Checks With Must Fix Flags', 0) + ' >> button');
  await t.page.waitForFunction(() => App.section === 'issues');
  assert.deepStrictEqual(await t.page.evaluate(() => [App.run, App.flagShow]), [RUN, 'fix']);
  await t.page.evaluate(() => VekraShell.go('competitors'));
  await t.page.waitForSelector('#studio .cptable');
  await t.page.click(cell('Client Error', 1) + ' >> button');
  await t.page.waitForFunction((r) => App.section === 'urls' && App.run === r && App.data, RIVAL);
  assert.deepStrictEqual(await t.page.evaluate(() => VekraGrid.state('urls:internal:url').list), [{ k: 'status', op: '≥', v: '400' }, { k: 'status', op: '<', v: '500' }]);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('competitors'); }, RUN);
  await t.page.waitForSelector('#studio .cptable');
  await t.page.click(cell('HTML Pages Missing H1', 0) + ' >> button');
  await t.page.waitForFunction(() => App.section === 'urls');
  assert.deepStrictEqual(await t.page.evaluate(() => [App.filter, VekraGrid.state('urls:internal:url').list]), ['html200', [{ k: 'h1', op: 'is empty', v: '' }]]);
  await t.page.evaluate(() => VekraShell.go('competitors'));
  await t.page.waitForSelector('#studio .cptable');
  // The rival's nine Review checks: the first 8, then all of them, then the first 8 again.
  await t.page.click('#studio tr[data-cpmetric]:has(td.cpm:text-matches("^Checks With Review Flags")) [data-cpexp]');
  const listed = () => t.page.$$eval('#studio tr.cpchecks td:nth-child(3) [data-cpck]', (b) => b.length);
  assert.strictEqual(await listed(), 8);
  await t.page.click('#studio tr.cpchecks [data-cpall]:text("Show All 9")');
  assert.strictEqual(await listed(), 9);
  await t.page.click('#studio tr.cpchecks [data-cpall]:text("Show the First 8")');
  assert.strictEqual(await listed(), 8);
  const id = await t.page.getAttribute('#studio tr.cpchecks td:nth-child(3) [data-cpck] >> nth=0', 'data-cpck');
  await t.page.click('#studio tr.cpchecks td:nth-child(3) [data-cpck] >> nth=0');
  await t.page.waitForFunction((r) => App.run === r && App.data && App.issue, RIVAL);
  assert.strictEqual(await t.page.evaluate(() => App.issue), id.split('|')[1]);
  await t.clean();
});

test('Competitors in the dark', async () => {
  const t = await compOpen({ colorScheme: 'dark', storage: { 'vekra-theme': 'dark' } });
  await h.shot(t.page, 'competitors-dark');
  await t.clean();
});

test('Find Competitors: DataForSEO suggests sites like the listed ones; the roles are set by hand within the limits and saved', async () => {
  const t = await compOpen({ store: { 'dataforseo get': { connected: true },
    'market discover': { found: [{ domain: 'www.found-one.example', shared: 12, score: 1 }, { domain: 'found-two.example', shared: 4, score: 0.3 }, { domain: 'rival.example', shared: 9, score: 0.9 }], cached: false, at: 1793500000, spent: 0.02, errors: [], sources: { seeds: 2, searches: 30 } } } });
  await t.page.click('#studio [data-cpfind]');
  await t.page.waitForFunction(() => /Suggested by DataForSEO just now: \$0\.02\./.test(document.querySelector('.kdlg').innerText));
  const sent = await t.page.evaluate(() => __VEKRA_FAKE__.log.filter((e) => e.cmd === 'store' && e.args.cmd === 'market' && e.args.action === 'discover').map((e) => JSON.parse(e.args.input)));
  assert.deepStrictEqual(sent, [{ comps: [], discover: 15, cap: 1, fresh: false, seeds: ['rival.example', 'other.example', 'far.example'], off: [] }]);
  const rows = await t.page.$$eval('.kdlg .aurow b', (b) => b.map((x) => x.textContent));
  assert.deepStrictEqual(rows, ['rival.example', 'other.example', 'found-one.example', 'far.example', 'found-two.example'], 'a found site is primary while under 3, then at 0.4 of the best score');
  await t.page.click('.kdlg [data-pkrole="found-two.example|off"]');
  await t.page.fill('.kdlg [data-pkadd]', 'example.com');
  await t.page.click('.kdlg [data-pkaddbtn]');
  assert.match(await t.page.innerText('.kdlg'), /This is the property itself\./);
  await t.page.click('.kdlg [data-pksave]');
  const roles = await t.page.evaluate(() => [VekraSites.competitorsOf('example.com'), VekraSites.secondaryOf('example.com'), VekraSites.setAsideOf('example.com')]);
  assert.deepStrictEqual(roles, [['rival.example', 'other.example', 'found-one.example'], ['far.example'], ['found-two.example']]);
  await t.clean();
});

test('Competitors: "Reading the Table" in the left pane says what Best, In Between, Worst, Tied and Not Ranked mean, and that lower is better', async () => {
  const t = await compOpen();
  const pane = await t.page.evaluate(() => document.querySelector('#studio .kpane').innerText.replace(/\s+/g, ' '));
  assert.match(pane, /Reading the Table Best the lowest value of the ranked crawls In Between Worst the highest value Tied the same value on every ranked crawl Not Ranked a size, or a crawl cut short/);
  assert.match(pane, /Lower is better on every ranked metric\. A share \(%\) is of the HTML pages or URLs of that crawl, so a bigger site never loses for its size\. Every number opens its URLs or flags; a row with an arrow lists its checks\./);
  await t.clean();
});

test('Competitors: each ranked row says where it is best and worst; the checks behind a number have their heading; Export CSV writes the table; an advantage shows its metric in All Metrics', async () => {
  const t = await compOpen();
  const pane = await t.page.$$eval('#studio .kpane .cprow', (r) => r.map((x) => x.innerText.replace(/\s+/g, ' ').trim()));
  assert.match(pane[0], /Best on \d+ and worst on \d+ of \d+ ranked metrics/);
  assert.match(pane[1], /Best on \d+ and worst on \d+ of \d+ ranked metrics/);
  // Every metric, column, heading and figure of the comparison carries its explanation.
  const infos = await t.page.evaluate(() => ({
    metrics: [...document.querySelectorAll('#studio .cptable tr[data-cpmetric] td.cpm')].filter((c) => !c.querySelector('.kinfo')).map((c) => c.innerText),
    keys: [...document.querySelectorAll('#studio .kinfo')].map((b) => b.getAttribute('data-info')),
  }));
  assert.deepStrictEqual(infos.metrics, [], 'metrics without an explanation');
  for (const k of ['cpThis', 'cpPrimary', 'cpSecondary', 'cpCompared', 'cpLed', 'cpBehind', 'cpColMetric', 'cpColMe', 'cpColComp', 'cpColGap', 'cpmFix', 'cpmC4', 'cpmCat']) assert.ok(infos.keys.includes(k), k);
  const [b0, w0, n0] = pane[0].match(/Best on (\d+) and worst on (\d+) of (\d+)/).slice(1).map(Number);
  const [b1, w1, n1] = pane[1].match(/Best on (\d+) and worst on (\d+) of (\d+)/).slice(1).map(Number);
  assert.strictEqual(n0, n1, 'both count the same ranked metrics');
  assert.ok(b0 + w0 <= n0 && b1 + w1 <= n1);
  await t.page.click('#studio tr[data-cpmetric]:has(td.cpm:text-matches("^Checks With Review Flags")) [data-cpexp]');
  assert.strictEqual(await t.page.textContent('#studio tr.cpchecks td.cpm'), 'The checks behind each number');
  await t.page.click('#studio tr[data-cpmetric]:has(td.cpm:text-matches("^HTML Pages With Must Fix Flags")) [data-cpexp]');
  assert.deepStrictEqual(await t.page.$$eval('#studio tr.cpchecks td.cpm', (c) => c.map((x) => x.textContent)), ['The checks behind each number', 'The Must Fix checks behind them']);
  await t.page.click('#studio [data-cpcsv]');
  await t.page.waitForFunction(() => __VEKRA_FAKE__.calls('store').some((c) => c.args.cmd === 'csvfile'));
  const put = await t.page.evaluate(() => __VEKRA_FAKE__.calls('store').find((c) => c.args.cmd === 'csvfile').args);
  assert.strictEqual(put.arg, 'competitors-example.com');
  const lines = put.input.trim().split('\n');
  assert.strictEqual(lines[0], 'Metric,example.com,rival.example,vs. Best Competitor');
  assert.ok(lines.includes('Checks With Must Fix Flags,7,3,4 checks behind'), lines.join('\n'));
  assert.ok(lines.some((l) => /^HTML Pages Missing H1,[\d,"]+ \([\d.]+%\)/.test(l)), 'a share as <n> (<percent>%)');
  await t.page.click('#studio [data-cptab="adv"]');
  await t.page.waitForSelector('#studio table.ktbl [data-cpshow]');
  const metric = await t.page.$eval('#studio table.ktbl tbody tr [data-cpshow]', (b) => b.getAttribute('data-cpshow'));
  await t.page.click('#studio table.ktbl tbody tr [data-cpshow]');
  await t.page.waitForSelector('#studio .cptable');
  assert.ok(await t.page.$(`#studio tr.kflash[data-cpmetric="${metric}"]`), 'the metric flashes in All Metrics');
  await t.clean();
});

test('Competitors: a failed comparison is not kept; the screen drawn again asks the engine again', async () => {
  const r = rivals();
  const u = await B.page({ config: { ...config({ 'sitescompare get': { error: 'database is locked' } }), answers: { sites: r.sites, projects: r.projects, crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data') } } } },
    storage: { 'vekra-rivals-declined': '["example.com"]' } });
  await u.page.goto(B.base + '/');
  await u.page.waitForFunction(() => App.loaded);
  await u.page.evaluate((run) => { loadCrawl(run); }, RUN);
  await u.page.waitForFunction((run) => App.data && App.run === run, RUN);
  await u.page.waitForFunction(() => K.mod('VekraSites') && VekraSites.competitorsOf('example.com').length === 2);
  await u.page.evaluate(() => VekraShell.go('competitors'));
  await u.page.waitForFunction(() => /Comparison Failed/.test(document.getElementById('studio').innerText));
  assert.match(await u.page.innerText('#studio'), /database is locked\. Try again; if it fails again, re-crawl the competitor\./);
  const asked = () => u.page.evaluate(() => __VEKRA_FAKE__.log.filter((e) => e.cmd === 'store' && e.args.cmd === 'sitescompare').length);
  assert.strictEqual(await asked(), 1);
  await u.page.evaluate(() => { VekraShell.go('overview'); VekraShell.go('competitors'); });
  await u.page.waitForFunction(() => __VEKRA_FAKE__.log.filter((e) => e.cmd === 'store' && e.args.cmd === 'sitescompare').length === 2);
  await u.clean();
});

test('Find Competitors: a suggested site says why (shared searches, the seeds it also competes with, the top 10 it is in); a kept crawl is named; the cost of finding more is said', async () => {
  const found = [{ domain: 'found-one.example', shared: 12, score: 1, why: { own: 12, seeds: { 'rival.example': 5 }, searches: ['blue shoes', 'red shoes'] } }];
  const t = await compOpen({ store: { 'dataforseo get': { connected: true },
    'market discover': { found, cached: false, at: 1793500000, spent: 0.02, errors: [], sources: { seeds: 2, searches: 6 } } }, clockAt: new Date('2026-11-05T12:00:00Z') });
  await t.page.click('#studio [data-cpfind]');
  await t.page.waitForFunction(() => /Suggested by DataForSEO just now/.test(document.querySelector('.kdlg').innerText));
  const row = await t.page.$eval('.kdlg .aurow:has(b:text("found-one.example"))', (x) => x.innerText.replace(/\s+/g, ' '));
  assert.match(row, /Shares 12 searches with example\.com · Also competes with rival\.example · In Google’s top 10 for 2 \/ 6 searches/);
  assert.match(row, /12 shared searches/);
  assert.strictEqual(await t.page.getAttribute('.kdlg .aurow:has(b:text("found-one.example")) [title]', 'title'), 'blue shoes, red shoes');
  const text = await t.page.innerText('.kdlg');
  assert.match(text, /Shared Searches/);
  assert.match(text, /Add the competitors you know: Vekra finds more like them\./);
  const rival = await t.page.$eval('.kdlg .aurow:has(b:text("rival.example"))', (x) => x.innerText.replace(/\s+/g, ' '));
  assert.match(rival, /^rival\.example Kept: Crawl of .+ · 120 URLs/, 'a crawl from the last 30 days is kept');
  assert.match(await t.page.$eval('.kdlg .aurow:has(b:text("other.example"))', (x) => x.innerText.replace(/\s+/g, ' ')), /^other\.example To crawl: a sample, 5 URLs per page group/);
  await t.page.click('.kdlg [data-pkrole="other.example|off"]');
  assert.match(await t.page.innerText('.kdlg'), /Find More Like These\s+About \$0\.02 for each site added, then kept 30 days\./);
  await t.clean();
});
