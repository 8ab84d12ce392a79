'use strict';
// The Full Audit against the fake shell with recorded answers: started from
// its dialog on a crawl from 20 hours ago, it runs its nine steps to the
// finish toast and sends the search data only what is left of the cap; with
// competitors found it holds for the review, a second host is refused, a
// reload shows it stopped and Resume goes on from the first step not done,
// and the charges never pass the cap. In Progress shows the running audit.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
const AT = new Date('2026-10-28T07:00:00-05:00');
function sites() {
  const list = h.fixture('audit-sites').map((s) => (s.host === 'example.com' ? { ...s, crawls: s.crawls.map((c, i) => (i === 0 ? { ...c, checks: 590, findings: 37, started_at: AT.getTime() / 1000 - 20 * 3600, finished_at: AT.getTime() / 1000 - 20 * 3600 + (c.finished_at - c.started_at) } : c)) } : s));
  list.push({ host: 'rival.example', crawls: [{ run: 'rival.example-20261026-0900', host: 'rival.example', label: 'Vekra sample of Oct 26', kind: 'sample', state: 'done', started_at: AT.getTime() / 1000 - 2 * 86400, urls: 120, html200: 100, checks: 590, findings: 40, left: 0 }] });
  return list;
}
const CWV = { snapshots: [{ at: 1793500000, rows: [{ kind: 'origin', form: 'PHONE', key: 'https://www.example.com', metrics: { largest_contentful_paint: 2400, interaction_to_next_paint: 180, cumulative_layout_shift: 0.04 }, state: 'ok' }] }] };
function config(discover, marketRun) {
  return {
    answers: { sites: sites(), crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data') } }, connections: { google: { client: true, connected: true, expired: false, revoked: [], email: 'owner@example.com', accounts: ['owner@example.com'] }, sites: { 'example.com': { gsc: true, ga4: false } } },
      projects: { $keep: { folders: [], recent: [], competitors: { 'example.com': ['rival.example'] } } } },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'cloudflare status': { set: false }, 'companion send': { ok: true },
      'gscarchive pull': { months: 16 }, 'cwv get': { key: true, snapshots: [] }, 'cwv check': CWV, 'dataforseo get': { connected: true }, 'market discover': discover,
      'market moved': { moved: {} }, 'market run': marketRun, 'market estimate': { rows: [{ kind: 'ranked', unit: 0.02 }], rounded: 2 }, 'market settings': { ok: true }, 'market get': { connected: true, latest: null },
      'market pending': { pending: {} }, 'plan get': { items: [] }, 'plan put': { ok: true }, 'analysis get': { analyses: [] }, 'analysis add': { analyses: [] }, 'analysis delete': { analyses: [] },
      'report make': { path: '/home/user/Downloads/example.com audit.pdf', name: 'example.com audit.pdf', pages: 14 }, 'schedule get': { schedules: [], running: [] }, 'slots get': { at_once: 2, running: [], free_mb: null } },
  };
}
async function opened(cfg, opts = {}) {
  // The grouping proposal for the competitors in no portfolio is declined: it would cover the page.
  const t = await B.page({ config: cfg, clock: true, clockAt: AT, storage: { 'vekra-rivals-declined': '["example.com"]', ...(opts.storage || {}) } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); }, RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  if (opts.comps !== false) await t.page.waitForFunction(() => K.mod('VekraSites') && VekraSites.competitorsOf('example.com').length === 1);
  return t;
}
// The connections check lets the audit start (its own tests hold it and go on).
const passGate = (t) => t.page.evaluate(() => { const C = K.mod('VekraConnections') || K.provide('VekraConnections', {}); C.gate = () => Promise.resolve(true); });
const steps = (t) => t.page.evaluate(() => JSON.parse(localStorage.getItem('vekra-audit:example.com')).steps.map((s) => [s.k, s.state, s.said]));
const inputs = (t, action) => t.page.evaluate((a) => __VEKRA_FAKE__.log.filter((e) => e.cmd === 'store' && e.args.cmd === 'market' && e.args.action === a).map((e) => JSON.parse(e.args.input)), action);

test('a Full Audit from its dialog on a crawl from 20 hours ago runs its nine steps to "Full Audit of example.com done."; the search data gets what is left of the cap', async () => {
  const brand = { 'vekra-report': JSON.stringify({ agency: 'Acme Agency', by: 'Bo', color: '#654321' }), 'vekra-report:example.com': JSON.stringify({ color: '#123456', by: 'Ana' }) };
  const t = await opened(config({ found: [{ domain: 'rival.example', shared: 40, score: 1 }], cached: false, at: 1793500000, spent: 0.4, errors: [], sources: {} },
    { me: { keywords: 420, top10: 37 }, aio: 4, searches: 20, gaps: [{ keyword: 'soil' }, { keyword: 'seeds' }], spent: 1.1, errors: [] }), { storage: brand });
  await t.page.evaluate(() => VekraShell.go('audit'));
  await t.page.waitForSelector('#studio [data-auask]');
  assert.match(await t.page.innerText('#studio'), /What a Full Audit Does[\s\S]*Crawl With Every Check On[\s\S]*PDF Report/);
  await t.page.click('#studio [data-auask]');
  await t.page.waitForSelector('.kdlg [data-aurun]');
  assert.strictEqual(await t.page.isChecked('.kdlg input[name="au-crawl"][value="use"]'), true, 'a crawl from 20 hours ago is chosen');
  // The largest crawl's finish time from the crawl list says how long crawling again takes.
  assert.match(await t.page.innerText('.kdlg'), /Crawl example\.com again first: 30 URLs last time, it took 1 h 5 min\. Other crawls wait until it ends\./);
  await passGate(t);
  await t.page.click('.kdlg [data-aurun]');
  await t.page.waitForFunction(() => /Full Audit of example\.com done\./.test(document.getElementById('toast').innerText), null, { timeout: 20000 });
  assert.strictEqual(await t.page.$('#nav [data-sec="audit"] .kspin'), null, 'the sidebar stops spinning when the audit ends');
  const st = await steps(t);
  assert.deepStrictEqual(st.map((s) => s[1]), ['done', 'done', 'done', 'done', 'done', 'done', 'done', 'done', 'done']);
  assert.match(st[0][2], /^Uses the crawl of .* · 30 URLs$/);
  assert.strictEqual(st[1][2], 'Google Search Console · Google Analytics · 16 months of Google Search Console kept');
  assert.strictEqual(st[2][2], 'LCP 2.4 s · INP 180 ms · CLS 0.04 (phone, 28 days)');
  assert.strictEqual(st[3][2], 'Primary: rival.example · Secondary: none');
  assert.strictEqual(st[4][2], 'Each competitor has a crawl from the last 30 days.');
  assert.strictEqual(st[5][2], '420 searches ranked, 37 in the top 10 · 4 / 20 tracked searches with an AI Overview · 2 keyword gaps · $1.10');
  assert.strictEqual(st[6][2], '12 items drafted from the crawl');
  assert.match(st[7][2], /^Draft Analysis of example\.com \(Oct 28, 2026\)$/);
  assert.strictEqual(st[8][2], 'example.com audit.pdf');
  const pdf = await t.page.evaluate(() => __VEKRA_FAKE__.log.filter((e) => e.cmd === 'store' && e.args.cmd === 'report' && e.args.action === 'make').map((e) => [e.args.arg, JSON.parse(e.args.input)]));
  assert.deepStrictEqual(pdf.map((x) => [x[0], x[1].agency, x[1].color, x[1].by, x[1].client, x[1].notes]), [[RUN, 'Acme Agency', '#123456', 'Ana', 'example.com', '']], 'the branded report\'s settings, the host\'s over the shared ones');
  assert.deepStrictEqual((await inputs(t, 'discover')).map((i) => i.cap), [1], 'the dialog\'s picker asked once; the audit does not ask again');
  assert.deepStrictEqual((await inputs(t, 'run')).map((i) => i.cap), [3], 'nothing spent by the audit before the search data');
  const add = await t.page.evaluate(() => __VEKRA_FAKE__.log.filter((e) => e.cmd === 'store' && e.args.cmd === 'analysis' && e.args.action === 'add').map((e) => JSON.parse(e.args.input)));
  assert.strictEqual(add.length, 1);
  assert.strictEqual(add[0].by, 'Draft (no analyst review)');
  assert.match(add[0].text, /^# Draft Analysis of example\.com \(Oct 28, 2026\)\n/);
  assert.match(add[0].text, /## Prioritized Actions\n\n1\. Resolve: /);
  assert.match(add[0].text, /Core Web Vitals, mobile, 28 days of Chrome users: LCP 2\.4 s, INP 180 ms, CLS 0\.04\./);
  assert.match(await t.page.innerText('#studio .kstrip'), /9 \/ 9\s*Steps Done[\s\S]*\$1\.10 \/ \$3\.00\s*DataForSEO Spent/);
  await h.shot(t.page, 'full-audit-finished-light');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'full-audit-finished-dark');
  await t.clean();
});

test('found competitors hold the audit for review; a second host is refused; a reload shows it stopped, Resume goes on, and the charges stay within the cap', async () => {
  const found = { found: [{ domain: 'new-rival.example', shared: 30, score: 1 }, { domain: 'far.example', shared: 3, score: 0.1 }], cached: false, at: 1793500000, spent: 1.3, errors: [], sources: {} };
  const t = await opened(config(found, { me: { keywords: 10, top10: 1 }, aio: 0, searches: 5, gaps: [], spent: 0.3, errors: [] }));
  await t.page.evaluate(() => VekraAudit.start('example.com', 'full', { use: true }));
  await t.page.waitForFunction(() => VekraAudit.state() && VekraAudit.state().held === 'competitors');
  assert.ok(await t.page.$('#nav [data-sec="audit"] .kspin'), 'the sidebar spins while the audit runs');
  assert.match(await t.page.innerText('#toast'), /Full audit of example\.com: 2 competitors found\. Review them to go on\./);
  assert.match(await t.page.innerText('#studio'), /The audit waits for you/);
  await h.shot(t.page, 'full-audit-running-light');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'full-audit-running-dark');
  await t.page.emulateMedia({ colorScheme: 'light' });
  await t.page.evaluate(() => VekraShell.go('progress'));
  await t.page.waitForFunction(() => /Full Audit/.test(document.querySelector('#studio').innerText));
  assert.match(await t.page.innerText('#studio'), /Full Audit\s+example\.com\s+Waiting[\s\S]*Step 4 of 9: Competitors/);
  await t.page.evaluate(() => VekraAudit.start('other.example', 'full', {}));
  assert.match(await t.page.innerText('#toast'), /^An audit of example\.com is running\. This one can start when it ends\./);
  assert.deepStrictEqual((await inputs(t, 'discover')).map((i) => i.cap), [3]);
  // A reload mid-run: the stored audit shows it stopped; Resume goes on from the first step not done.
  await t.page.reload();
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); }, RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  await t.page.evaluate(() => VekraShell.go('audit'));
  await t.page.waitForSelector('#studio [data-auresume]');
  assert.match(await t.page.innerText('#studio'), /This audit stopped when Vekra closed/);
  await t.page.click('#studio [data-auresume]');
  await t.page.waitForFunction(() => VekraAudit.state() && VekraAudit.state().held === 'competitors');
  assert.deepStrictEqual((await steps(t)).slice(0, 3).map((s) => s[1]), ['done', 'done', 'done'], 'the steps done before the reload are not run again');
  await t.page.evaluate(() => VekraAudit.review());
  await t.page.waitForSelector('.kdlg [data-augo]');
  // The review is the competitor picker, with the found sites as a suggestion already paid for.
  const pick = await t.page.innerText('.kdlg .aupick');
  assert.match(pick, /Primary 3 \/ 5[\s\S]*rival\.example[\s\S]*new-rival\.example/);
  assert.match(pick, /Suggested by DataForSEO on Oct 31, no new charge\./);
  assert.strictEqual(await t.page.$('.kdlg [data-pkagain], .kdlg [data-pkmore]'), null, 'nothing is bought in the review');
  await t.page.click('.kdlg [data-pkrole="new-rival.example|secondary"]');
  await t.page.click('.kdlg [data-pkrole="far.example|secondary"]');
  await t.page.click('.kdlg [data-augo]');
  await t.page.waitForFunction(() => /Full Audit of example\.com done\./.test(document.getElementById('toast').innerText), null, { timeout: 20000 });
  const st = await steps(t);
  assert.strictEqual(st[3][2], 'Primary: rival.example · Secondary: new-rival.example, far.example');
  assert.strictEqual(st[5][1], 'skip');
  assert.strictEqual(st[5][2], 'The cap of $3.00 is spent.', 'two discoveries of $1.30 leave $0.40, less than a call');
  assert.deepStrictEqual((await inputs(t, 'discover')).map((i) => i.cap), [1.7], 'the discovery after the reload is sent what is left');
  const spent = await t.page.evaluate(() => VekraAudit.state().spent);
  assert.ok(spent <= 3, 'spent ' + spent);
  assert.strictEqual((await inputs(t, 'run')).length, 0);
  await t.clean();
});

test('the start dialog warns of a revoked Google sign-in, offers the engine\'s markets and stores the one chosen; the connections check can hold the start', async () => {
  const cfg = config({ found: [], cached: false, at: 1793500000, spent: 0, errors: [], sources: {} }, { me: {}, spent: 0, errors: [] });
  cfg.answers.connections = { google: { connected: true, expired: false, revoked: ['owner@example.com'], email: 'owner@example.com' }, sites: { 'example.com': { gsc: true, account: 'owner@example.com' } } };
  cfg.store['market get'] = { connected: true, markets: [{ location_code: 2840, language_code: 'en', name: 'United States' }, { location_code: 2826, language_code: 'en', name: 'United Kingdom' }, { location_code: 2276, language_code: 'de', name: 'Germany' }],
    market: { location_code: 2826, name: 'United Kingdom' }, latest: null };
  const t = await opened(cfg);
  await t.page.evaluate(() => { window.gates = []; const C = K.mod('VekraConnections') || K.provide('VekraConnections', {}); C.gate = (host, kind) => { window.gates.push([host, kind]); return Promise.resolve(window.gates.length > 1); }; });
  await t.page.evaluate(() => VekraAudit.ask('example.com'));
  await t.page.waitForSelector('.kdlg [data-auwarn] .kbanner');
  assert.strictEqual((await t.page.innerText('.kdlg [data-auwarn]')).replace(/\s+/g, ' ').trim(),
    'Google Search Console and Google Analytics 4 Google revoked the sign-in of owner@example.com. Sign in again in Settings, Connections, or the audit reads no Google Search Console or Analytics data.');
  await t.page.waitForSelector('.kdlg [data-aumarketsel]');
  assert.strictEqual(await t.page.inputValue('.kdlg [data-aumarketsel]'), '2826', 'the stored market is chosen');
  await t.page.selectOption('.kdlg [data-aumarketsel]', '2276');
  await t.page.click('.kdlg [data-aurun]');
  await t.page.waitForFunction(() => window.gates.length === 1);
  assert.deepStrictEqual(await t.page.evaluate(() => window.gates), [['example.com', 'audit']]);
  assert.deepStrictEqual(await inputs(t, 'settings'), [{ location_code: 2276, language_code: 'de' }]);
  assert.strictEqual(await t.page.$('.kdlg [data-aurun]'), null, 'the dialog closes');
  assert.strictEqual(await t.page.evaluate(() => VekraAudit.state()), null, 'held by the check: nothing starts');
  await t.page.evaluate(() => VekraAudit.ask('example.com'));
  await t.page.waitForSelector('.kdlg [data-aumarketsel]');
  await t.page.click('.kdlg [data-aurun]');
  await t.page.waitForFunction(() => VekraAudit.state() && VekraAudit.state().host === 'example.com');
  await t.clean();
});

test('without DataForSEO the dialog says how to connect it and the audit buys no search data', async () => {
  const cfg = config({ found: [], cached: false, at: 1793500000, spent: 0, errors: [], sources: {} }, { me: {}, spent: 0, errors: [] });
  cfg.store['dataforseo get'] = { connected: false };
  cfg.store['market get'] = { connected: false, markets: [], latest: null };
  const t = await opened(cfg);
  await t.page.evaluate(() => VekraAudit.ask('example.com'));
  await t.page.waitForSelector('.kdlg [data-aunomkt]:not([hidden])');
  assert.match(await t.page.innerText('.kdlg'), /Connect DataForSEO \(Settings › Connections › More connections\) for competitors found automatically/);
  assert.strictEqual(await t.page.isVisible('.kdlg [data-aucap]'), false);
  await passGate(t);
  await t.page.click('.kdlg [data-aurun]');
  await t.page.waitForFunction(() => VekraAudit.state() && VekraAudit.state().finished, null, { timeout: 20000 });
  assert.strictEqual(await t.page.evaluate(() => VekraAudit.state().market), false);
  assert.strictEqual((await inputs(t, 'run')).length, 0);
  await t.clean();
});

test('a crawl that ends well asks DataForSEO for competitors once in 30 days; a blocked one does not', async () => {
  const t = await opened(config({ found: [{ domain: 'new-rival.example', shared: 12, score: 1 }, { domain: 'rival.example', shared: 40, score: 1 }], cached: false, at: 1793500000, spent: 0.02, errors: [], sources: {} }, {}));
  await t.page.evaluate(() => VekraAudit.crawlEnded({ host: 'example.com' }, { ok: true }, 'example.com-20261025-0800'));
  await t.page.evaluate((r) => VekraAudit.crawlEnded({ host: 'www.example.com' }, { ok: true }, r), RUN);
  await t.page.waitForFunction(() => /suggested for example\.com/.test(document.getElementById('toast').innerText));
  assert.match(await t.page.innerText('#toast'), /^1 competitor suggested for example\.com by DataForSEO\. Nothing is crawled until you choose\./);
  assert.deepStrictEqual(await inputs(t, 'discover'), [{ comps: [], discover: 15, cap: 1, seeds: ['rival.example'], off: [] }]);
  await t.page.evaluate((r) => VekraAudit.crawlEnded({ host: 'example.com' }, { ok: true }, r), RUN);
  await t.page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.strictEqual((await inputs(t, 'discover')).length, 1, 'asked again only after 30 days');
  await t.clean();
});

test('the draft analysis lists the tracked searches on Google: position or not in the top 20, the best competitor, and what the AI Overview cites', async () => {
  const t = await opened(config({ found: [], cached: false, at: 1793500000, spent: 0, errors: [], sources: {} }, { me: {}, spent: 0, errors: [] }));
  const latest = { at: 1793500000, market: { name: 'United States' }, domains: { 'example.com': { keywords: 12, top10: 3 }, 'rival.example': { keywords: 30, top10: 9 } }, gaps: [],
    serp: [
      { keyword: 'raised beds', positions: { 'www.example.com': { position: 4 }, 'rival.example': { position: 2 } }, aio: true, aio_cites: ['rival.example', 'other.example'] },
      { keyword: 'soil mix', positions: { 'rival.example': { position: 7 } }, aio: true, aio_cites: ['www.example.com'] },
      { keyword: 'seed trays', positions: { 'example.com': { position: 1 } }, aio: false },
    ] };
  const text = await t.page.evaluate((l) => VekraAudit.draft({ host: 'example.com', comps: [], spent: 0 }, { latest: l }, []), latest);
  const part = text.split('## Tracked Searches on Google\n\n')[1];
  assert.ok(part, 'the section is there');
  assert.deepStrictEqual(part.split('\n\n## ')[0].split('\n'), [
    'Mobile results, top 20, with the AI Overview when Google showed one.', '',
    '- "raised beds": position 4; best competitor rival.example at 2; AI Overview does not cite example.com, cites rival.example, other.example.',
    '- "soil mix": not in the top 20; best competitor rival.example at 7; AI Overview cites example.com.',
    '- "seed trays": position 1.',
  ]);
  assert.ok(text.indexOf('## Search Visibility Against Competitors') < text.indexOf('## Tracked Searches on Google'));
  await t.clean();
});

test('before any audit, "What It Starts From" reads the connections of the property and links the crawl, the competitors and Connections', async () => {
  const cfg = config({ found: [] }, {});
  cfg.answers.connections = { ...cfg.answers.connections, keys: { dataforseo: true, crux: false } };
  const t = await opened(cfg);
  await t.page.evaluate(() => VekraShell.go('audit'));
  await t.page.waitForFunction(() => /Google Search Console\s*Connected/.test(document.getElementById('studio').innerText));
  const card = await t.page.evaluate(() => [...document.querySelectorAll('#studio .auconns li')].map((li) => li.innerText.replace(/\s+/g, ' ').trim()));
  assert.deepStrictEqual(card, ['Google Search Console Connected', 'Google Analytics Not Connected', 'DataForSEO Connected', 'Chrome UX Report Not Connected']);
  assert.ok(await t.page.$('#studio [data-aunav="overview"]'));
  assert.ok(await t.page.$('#studio [data-aunav="competitors"]'));
  await t.page.click('#studio [data-auconn]');
  await t.page.waitForFunction(() => /Full Audit/.test((document.querySelector('#cm .kback, .kback') || {}).textContent || ''));
  await t.clean();
});

test('without a crawl to reuse the audit queues a whole-site crawl of its own host with the remembered options; the monthly repeat gets their crawl arguments', async () => {
  const cfg = config({ found: [], cached: false, at: 1793500000, spent: 0, errors: [], sources: {} }, { me: {}, spent: 0, errors: [] });
  cfg.store['schedule put'] = { schedules: [], running: [] };
  const remembered = { url: 'https://www.example.com/', rps: 5, max: 2000, agent: 'googlebot', sample: 5, sections: ['/blog/'], at: 1 };
  const t = await opened(cfg, { storage: { 'vekra-crawlopts:example.com': JSON.stringify(remembered) } });
  // Another site typed in the start row does not change the audit's crawl; a job runs, so the crawl waits.
  await t.page.evaluate(() => { const u = document.getElementById('url'); if (u) u.value = 'other.example'; App.busy = true; });
  await t.page.evaluate(() => VekraAudit.start('example.com', 'full', { recrawl: true }));
  const q = await t.page.evaluate(() => App.queue.map((e) => ({ host: e.host, rps: e.form.rps, max: e.form.max, kind: e.form.kind, opts: e.opts })));
  assert.strictEqual(q.length, 1);
  assert.deepStrictEqual([q[0].host, q[0].rps, q[0].max, q[0].kind], ['www.example.com', '5', '2000', 'all']);
  const o = q[0].opts;
  assert.deepStrictEqual([o.url, o.rps, o.max, o.agent, o.render, o.lighthouse, o.external, o.dataforseo], ['https://www.example.com/', 5, 2000, 'googlebot', 'all', true, true, 1]);
  assert.ok(!o.sample && !(o.sections || []).length, 'the whole site');
  assert.deepStrictEqual((await steps(t))[0], ['crawl', 'wait', 'Queued: it starts when the running crawl ends.']);
  await t.page.evaluate(() => VekraAudit.repeatMonthly({ host: 'example.com', comps: ['rival.example'], secondary: [], cap: 3, market: true }));
  await t.page.waitForFunction(() => /scheduled every month/.test(document.getElementById('toast').innerText));
  const put = await t.page.evaluate(() => __VEKRA_FAKE__.log.filter((e) => e.cmd === 'store' && e.args.cmd === 'schedule' && e.args.action === 'put').map((e) => JSON.parse(e.args.input)));
  assert.strictEqual(put.length, 1);
  const args = put[0].args;
  assert.strictEqual(args[0], put[0].url, 'the arguments begin with the start URL');
  const pair = (flag) => { const i = args.indexOf(flag); return i < 0 ? null : args[i + 1]; };
  assert.deepStrictEqual([pair('--rps'), pair('--max'), pair('--render'), pair('--agent')], ['5', '2000', 'all', 'googlebot']);
  assert.ok(args.includes('--lighthouse') && args.includes('--external'));
  assert.ok(!args.includes('--sample') && !args.includes('--sections'));
  assert.deepStrictEqual(put[0].audit, { comps: ['rival.example'], secondary: [], cap: 3, market: true, compUrls: 750 });
  await t.clean();
});

test('a crawl started from New Crawl at the Site Audit level runs its audit when it ends well; one that failed does not', async () => {
  const cfg = config({ found: [], cached: false, at: 1793500000, spent: 0, errors: [], sources: {} }, { me: {}, spent: 0, errors: [] });
  cfg.answers.chrome = { installed: true };
  cfg.jobs = { crawl: { answerAfter: 10, events: [{ at: 10, line: '@RUN\t' + RUN }, { at: 3000, end: { ok: true, result: { run: RUN, urls: 30 } } }] } };
  const t = await opened(cfg);
  // A failed crawl clears the wait and starts nothing.
  await t.page.evaluate(() => { App.audit = { host: 'example.com', level: 'audit' }; });
  await t.page.evaluate(() => VekraAudit.crawlEnded({ host: 'example.com' }, { ok: false, error: 'failed' }, 'example.com-20261027-1100'));
  assert.deepStrictEqual(await t.page.evaluate(() => [VekraAudit.state(), App.audit]), [null, null]);
  // New Crawl at the Site Audit level: the crawl job runs, ends, and the audit follows it.
  await t.page.evaluate(() => VekraWizard.open({ host: 'example.com', level: 'audit' }));
  await t.page.evaluate(() => VekraWizard._start(false));
  await t.page.waitForFunction(() => App.lives.length === 1);
  assert.deepStrictEqual(await t.page.evaluate(() => App.audit), { host: 'example.com', level: 'audit' });
  await t.page.clock.runFor(4000);
  await t.page.waitForFunction(() => /Site Audit of example\.com done\./.test(document.getElementById('toast').innerText), null, { timeout: 20000 });
  const st = await steps(t);
  assert.deepStrictEqual(st.map((s) => s[0] + ' ' + s[1]), ['crawl done', 'sources done', 'cwv done', 'plan done']);
  assert.match(st[0][2], / · 30 URLs · \d+ checks with Must Fix flags$/);
  assert.deepStrictEqual(await t.page.evaluate(() => [VekraAudit.state().run, App.audit]), [RUN, null]);
  await t.clean();
});

test('the start dialog\'s status: discovery, the competitor crawls and their size warning, and the DataForSEO estimate with its tones', async () => {
  const cfg = config({ error: 'DataForSEO is busy' }, {});
  cfg.answers.projects = { $keep: { folders: [], recent: [], competitors: {} } };
  cfg.store['market estimate'] = { rows: [{ kind: 'ranked', unit: 0.02 }, { kind: 'backlinks', unit: 0.05 }, { kind: 'serp', unit: 0.3 }], rounded: 6 };
  const t = await opened(cfg, { comps: false });
  await t.page.evaluate(() => VekraAudit.ask('example.com'));
  const lines = async (...want) => {
    await t.page.waitForFunction((w) => { const el = document.querySelector('.kdlg [data-austatus]'); return el && w.every((x) => el.innerText.includes(x)); }, want);
    return t.page.evaluate(() => [...document.querySelectorAll('.kdlg [data-austatus] span')].map((x) => [x.className, x.textContent]));
  };
  // The picker could not ask DataForSEO, so the audit finds the competitors itself.
  assert.deepStrictEqual(await lines('found when the audit runs', 'over your cap'), [
    ['', 'The competitors are found when the audit runs, and it waits for you to review them before any is crawled: up to 5 primary and 7 secondary.'],
    ['', 'Competitor crawls: 5 sites, at most 750 URLs each, so up to 3,750 URLs to fetch besides example.com.'],
    ['', 'DataForSEO: up to about $6, rounded up to be safe; never more than your cap of $3.00. About $0.07 per competitor; 500 searches read per site, the biggest ones, whatever its size.'],
    ['kt-bad', 'The estimate is over your cap: Vekra stops at $3.00, so the search data of the last sites may be missing. Raise the cap or list fewer competitors.'],
  ]);
  const est = async () => (await inputs(t, 'estimate')).pop();
  assert.deepStrictEqual(await est(), { comps: [], discover: 12, cap: 3 });
  await t.page.fill('.kdlg [data-aucap]', '10');
  await t.page.selectOption('.kdlg [data-auurls]', '1000');
  const big = await lines('1,000 URLs each', 'A large audit');
  assert.deepStrictEqual(big.slice(1, 3), [['', 'Competitor crawls: 5 sites, at most 1,000 URLs each, so up to 5,000 URLs to fetch besides example.com.'],
    ['kt-warn', 'That is a lot of crawling: lower the URLs per competitor, or list fewer competitors.']]);
  assert.deepStrictEqual(big[big.length - 1], ['kt-warn', 'A large audit: about $6 at DataForSEO.']);
  // Without search data nothing is found, so no competitor is crawled and no estimate is asked.
  const asked = (await inputs(t, 'estimate')).length;
  await t.page.uncheck('.kdlg [data-aumarket]');
  await t.page.waitForFunction(() => !document.querySelector('.kdlg [data-austatus]').innerText.includes('DataForSEO'));
  assert.deepStrictEqual(await t.page.evaluate(() => document.querySelector('.kdlg [data-austatus]').innerText), '');
  assert.strictEqual((await inputs(t, 'estimate')).length, asked);
  await t.clean();
});

test('the competitors step keeps 5 primary and 7 secondary, reports the rest as left out and replaces the domains that moved', async () => {
  const cfg = config({ found: [] }, {});
  cfg.store['market moved'] = { moved: { 'p2.example': 'www.p2-new.example', 's1.example': 'p1.example' } };
  const t = await opened(cfg);
  // The competitor crawls are sized by reading XML Sitemaps: held here, the audit stops before them.
  await t.page.evaluate(() => { VekraSizing.read = () => new Promise(() => {}); });
  const p = ['p1', 'p2', 'p3', 'p4', 'p5', 'p6'].map((x) => x + '.example'), s = ['s1', 's2', 's3', 's4', 's5', 's6', 's7', 's8', 's9'].map((x) => x + '.example');
  await t.page.evaluate((o) => { VekraAudit.start('example.com', 'full', { use: true, comps: o.p, secondary: o.s, discover: 0, market: false }); }, { p, s });
  await t.page.waitForFunction(() => VekraAudit.state().steps[3].state === 'done');
  // The sixth primary leads the secondary; s7 to s9 are over 7; s1 moved to a primary one and drops out.
  assert.strictEqual((await steps(t))[3][2], 'Primary: p1.example, p2-new.example, p3.example, p4.example, p5.example · Secondary: p6.example, s2.example, s3.example, s4.example, s5.example, s6.example' +
    ' · over the limits, left out: s7.example, s8.example, s9.example · p2.example moved to p2-new.example · s1.example moved to p1.example');
  assert.deepStrictEqual(await t.page.evaluate(() => [VekraSites.competitorsOf('example.com'), VekraSites.secondaryOf('example.com')]),
    [['p1.example', 'p2-new.example', 'p3.example', 'p4.example', 'p5.example'], ['p6.example', 's2.example', 's3.example', 's4.example', 's5.example', 's6.example']], 'the lists are stored on the property');
  await t.clean();
});

test('a crawl that was blocked stops the audit: "Stopped: the crawl was blocked (status code 403)."', async () => {
  const cfg = config({ found: [] }, {});
  cfg.answers.crawl_data.values['example.com-20261025-0800'] = h.fixture('crawl-data');
  const t = await opened(cfg);
  await t.page.evaluate(() => { App.busy = true; });
  await t.page.evaluate(() => VekraAudit.start('example.com', 'full', { recrawl: true }));
  await t.page.evaluate(() => { App.busy = false; App.queue = []; });
  await t.page.evaluate(() => VekraAudit.crawlEnded({ host: 'example.com' }, { ok: true }, 'example.com-20261025-0800'));
  await t.page.waitForFunction(() => /Full Audit of example\.com ended with 1 failed\./.test(document.getElementById('toast').innerText), null, { timeout: 20000 });
  const st = await steps(t);
  assert.deepStrictEqual(st[0], ['crawl', 'fail', 'Stopped: the crawl was blocked (status code 403).']);
  assert.ok(st.slice(1).every((x) => x[1] === 'wait'), 'nothing else ran');
  await t.clean();
});

test('a scheduled audit is finished 15 seconds after the page loads: plan, analysis and PDF; the audit\'s draft of the same day is replaced, no other report', async () => {
  const cfg = config({ found: [] }, {});
  const day = (d) => new Date(d).getTime() / 1000;
  cfg.store['market pending'] = { pending: { 'example.com': { run: RUN, at: day('2026-10-28T06:00:00-05:00') } } };
  cfg.store['analysis get'] = { analyses: [
    { id: 'a1', title: 'Draft Analysis of example.com (Oct 28, 2026)', by: 'Draft (no analyst review)', added: day('2026-10-28T06:10:00-05:00') },
    { id: 'a2', title: 'Draft Analysis of example.com (Oct 27, 2026)', by: 'Draft (no analyst review)', added: day('2026-10-27T06:10:00-05:00') },
    { id: 'a3', title: 'Draft Analysis of example.com (Oct 28, 2026)', by: 'Ana Analyst', added: day('2026-10-28T06:20:00-05:00') },
    { id: 'a4', title: 'Quarterly Review', by: 'Draft (no analyst review)', added: day('2026-10-28T06:30:00-05:00') }] };
  const t = await opened(cfg);
  await t.page.clock.runFor(15000);
  await t.page.waitForFunction(() => /Full Audit of example\.com done\./.test(document.getElementById('toast').innerText), null, { timeout: 20000 });
  const st = await steps(t);
  assert.deepStrictEqual(st.map((x) => x[1]), Array(9).fill('done'));
  assert.match(st[0][2], /^Scheduled crawl of Oct 28/);
  assert.ok(st.slice(1, 6).every((x) => x[2] === 'Done by the scheduler'));
  const del = await t.page.evaluate(() => __VEKRA_FAKE__.log.filter((e) => e.cmd === 'store' && e.args.cmd === 'analysis' && e.args.action === 'delete').map((e) => e.args.input));
  assert.strictEqual(del.length, 1);
  assert.match(String(del[0]), /a1/);
  const pend = await t.page.evaluate(() => __VEKRA_FAKE__.log.filter((e) => e.cmd === 'store' && e.args.cmd === 'market' && e.args.action === 'pending').map((e) => [e.args.arg, e.args.input]));
  assert.deepStrictEqual(pend, [['', ''], ['example.com', '{"done":1}']], 'listed once, then cleared');
  await t.clean();
});

test('the steps\' words: figures in bold, not a date\'s day, a time or a number after a colon; the card buttons open the audit\'s own crawl first', async () => {
  const cfg = config({ found: [] }, {});
  cfg.answers.crawl_data.values['example.com-20261026-1010'] = h.fixture('crawl-data');
  const t = await opened(cfg);
  const said = ['Uses the crawl of Oct 27, 11:00 AM · 30 URLs', 'at 10:30 and 7 PM', '$1.10 · 4 / 20 tracked', 'Primary: 3 sites', 'Kept: 12 items'];
  await t.page.evaluate((w) => {
    const s = VekraAudit.make('example.com', 'full', {});
    s.finished = s.started + 60; s.run = 'example.com-20261026-1010';
    s.steps.forEach((x, i) => { x.state = 'done'; x.said = w[i] || ''; });
    localStorage.setItem('vekra-audit:example.com', JSON.stringify(s));
    VekraShell.go('audit');
  }, said);
  await t.page.waitForSelector('#studio .aulist');
  const html = await t.page.evaluate(() => [...document.querySelectorAll('#studio .aulist li p')].slice(0, 5).map((p) => p.innerHTML));
  assert.deepStrictEqual(html, ['Uses the crawl of Oct 27, 11:00 AM<br><b>30</b> URLs', 'at 10:30 and 7 PM', '<b>$1.10</b><br><b>4 / 20</b> tracked', 'Primary: 3 sites', 'Kept: 12 items']);
  await t.page.click('#studio [data-aunav="plan"]');
  await t.page.waitForFunction(() => App.section === 'plan');
  assert.strictEqual(await t.page.evaluate(() => App.run), 'example.com-20261026-1010');
  await t.clean();
});

test('Stop the Audit asks first, then skips what waits, clears the hold and finishes; what it made stays', async () => {
  const t = await opened(config({ found: [{ domain: 'new-rival.example', shared: 30, score: 1 }], cached: false, at: 1793500000, spent: 0.4, errors: [], sources: {} }, {}));
  await t.page.evaluate(() => { VekraAudit.start('example.com', 'full', { use: true }); });
  await t.page.waitForFunction(() => VekraAudit.state() && VekraAudit.state().held === 'competitors');
  await t.page.click('#studio [data-austop]');
  await t.page.waitForFunction(() => VekraAudit.state().finished);
  const asked = await t.page.evaluate(() => __VEKRA_FAKE__.log.filter((e) => e.cmd === 'dialog.message').map((e) => [e.args.message, e.args.buttons]));
  assert.deepStrictEqual(asked, [['Stop the audit of example.com? What it made so far stays; crawls that run go on.', ['Stop the Audit', 'Cancel']]]);
  assert.deepStrictEqual((await steps(t)).map((x) => x[1]), ['done', 'done', 'done', 'skip', 'skip', 'skip', 'skip', 'skip', 'skip']);
  assert.deepStrictEqual(await t.page.evaluate(() => [VekraAudit.state().held, VekraAudit.running(), App.audit]), [null, false, null]);
  assert.ok(await t.page.$('#studio [data-auask]'), 'Run Again… takes the place of Stop');
  await t.clean();
});
