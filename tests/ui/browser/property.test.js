'use strict';
// The Property screen with the fake shell and recorded answers: the head, the
// figure strip against the compared crawl, the crawl table's change marks,
// Core Web Vitals readings and grades, Search Console, the card actions and
// deleting crawls one at a time and several at once.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100', OLDER = 'example.com-20261026-1010';
const FX = h.fixture('property');
function sites() {
  const s = h.fixture('audit-sites');
  const findings = { [RUN]: 40, [OLDER]: 37, 'example.com-20261020-0930': 30 };
  s[0].crawls.forEach((c) => { if (findings[c.run] !== undefined) { c.findings = findings[c.run]; c.checks = 214; } });
  return s;
}
function config(extra = {}) {
  return {
    answers: { sites: sites(), crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data'), [OLDER]: h.fixture('crawl-data') } }, connections: FX.connections, ...(extra.answers || {}) },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true },
      'cloudflare status': { set: false }, 'cwv get': FX.cwv, 'gscarchive get': FX.gsc, 'ga4archive get': FX.ga4, 'schedule get': FX.schedules,
      'crawlsettings get': {}, ...(extra.store || {}) },
    dialog: extra.dialog,
  };
}
async function opened(run, extra, opts = {}) {
  const t = await B.page({ config: config(extra), colorScheme: opts.colorScheme, clock: !!opts.clockAt, clockAt: opts.clockAt });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('property'); }, run);
  await t.page.waitForFunction((r) => App.data && App.run === r && document.querySelector('#studio .prop .pgrid'), run);
  return t;
}
const text = (t, sel) => t.page.evaluate((s) => { const el = document.querySelector(s); return el ? el.innerText.replace(/\s+/g, ' ').trim() : null; }, sel);
const strip = (t, sel) => t.page.$$eval(sel + ' .ks', (els) => els.map((e) => [e.querySelector('.ks-l').firstChild.textContent, e.querySelector('.ks-v').textContent]));

test('the newest crawl: head, figures against the compared crawl, the crawl table with change marks, Search Console and Core Web Vitals', async () => {
  // A fixed clock: the readings are of this year, so their dates read without one.
  const t = await opened(RUN, undefined, { clockAt: new Date('2026-11-05T12:00:00Z') });
  await t.page.waitForFunction(() => App.diff);
  await t.page.evaluate(() => VekraProperty.draw());
  assert.strictEqual(await text(t, '#studio .khead .kh-t'), 'example.com');
  const fig = await strip(t, '#studio .prop > .kstrip');
  assert.deepStrictEqual(fig.slice(0, 3), [['URLs (Latest Crawl)', '30'], ['Must Fix Checks', '7'], ['Review Checks', '7']]);
  assert.deepStrictEqual(await t.page.$$eval('#studio .prop > .kstrip .ks .kinfo', (b) => b.map((x) => x.getAttribute('data-info'))), ['prUrls', 'prMustFix', 'prReview', 'prNewChecks', 'prResolved'],
    'each figure carries its explanation');
  assert.match(fig[3][0] + ' ' + fig[3][1] + ' ' + fig[4][0] + ' ' + fig[4][1], /^Checks Newly Flagged vs\. \S.* 2 Check Resolved vs\. \S.* 1$/);
  assert.strictEqual(await t.page.$('#studio .kbanner'), null, 'no older-crawl banner on the newest crawl');
  const rows = await t.page.$$eval('[data-card="p-crawls"] tbody tr', (els) => els.map((e) => [e.getAttribute('data-prow'), e.classList.contains('kcur'), e.querySelector('td:nth-child(7)').innerText.trim()]));
  assert.deepStrictEqual(rows.map((r) => r[0]), [RUN, OLDER, 'example.com-20261025-0800', 'example.com-20261020-0930']);
  assert.deepStrictEqual(rows.map((r) => r[1]), [true, false, false, false], 'the open crawl is marked');
  assert.deepStrictEqual(await t.page.$$eval('[data-card="p-crawls"] thead th .kinfo', (b) => b.map((x) => x.getAttribute('data-info'))), ['crCrawl', 'crType', 'crStatus', 'crUrls', 'crHtml', 'crFlags', 'crTickets'],
    'each column head of the crawl table carries its explanation');
  assert.match(rows[0][2], /^▲ 3 40$/, 'against the comparable crawl of Oct 26 (21 and 24 HTML pages)');
  assert.strictEqual(await t.page.getAttribute('[data-prow="' + RUN + '"] .chg', 'class'), 'chg worse');
  assert.match(rows[1][2], /^▲ 7 37$/, 'the blocked crawl of Oct 25 is passed over');
  assert.match(await text(t, '[data-card="p-gsc"]'), /Connected .*Clicks.*Impressions.*Clicks on Flagged URLs.*From this crawl, last 90 days, on 10 URLs\..*Top URLs by Clicks.*4 months archived\..*Clicks per Month/);
  assert.match(await text(t, '[data-card="p-gsc"]'), /Edit Archive Schedule…/, 'the active gsc schedule');
  assert.strictEqual(await t.page.$$eval('[data-card="p-gsc"] .pb-row i.part', (els) => els.length), 1, 'October is not complete');
  const boxes = await t.page.$$eval('[data-card="p-cwv"] .pcwv-b', (els) => els.map((e) => [e.className, [e.querySelector('b').textContent, e.querySelector('span').firstChild.textContent, (e.querySelector('small') || {}).textContent || ''].join(' ').trim(),
    e.querySelector('.kinfo') ? e.querySelector('.kinfo').getAttribute('data-info') : '']));
  assert.deepStrictEqual(boxes, [['pcwv-b good', '2.5 s LCP Good', 'cwvLcp'], ['pcwv-b good', '180 ms INP Good', 'cwvInp'], ['pcwv-b ni', '0.25 CLS Needs Improvement', 'cwvCls']], 'each short name carries its explanation');
  const cwv = await text(t, '[data-card="p-cwv"]');
  assert.match(cwv, /Mobile, 28 days of Chrome field data ending Oct 26, from a Core Web Vitals snapshot\./, 'the newest reading with data');
  assert.match(cwv, /No field data since Oct 28: Google publishes it only for sites with enough Chrome users\./);
  const heads = await t.page.$$eval('[data-card="p-cwv"] .ptrend tr:first-child th', (els) => els.slice(1).map((e) => e.textContent));
  assert.strictEqual(heads.length, 4);
  assert.match(heads[0], /^Oct \d+ \d/, 'two readings of one day show their times');
  assert.match(heads[1], /^Oct \d+ \d/);
  assert.match(heads[2], /^Oct \d+$/);
  assert.match(await text(t, '[data-card="p-cwv"] caption'), /^Last 4 snapshots, mobile$/);
  assert.match(await text(t, '[data-card="p-sched"]'), /Active/);
  await h.shot(t.page, 'property-light');
  await t.clean();
});

test('an older crawl says so and labels its URLs for this crawl; Open Latest Crawl goes to the newest', async () => {
  const t = await opened(OLDER);
  assert.match(await text(t, '#studio .kbanner'), /^This is the crawl of .* The latest crawl is .*Open Latest Crawl$/);
  assert.strictEqual((await strip(t, '#studio .prop > .kstrip'))[0][0], 'URLs (This Crawl)');
  await t.page.click('#p-latest');
  await t.page.waitForFunction((r) => App.run === r && App.data && document.querySelector('#studio .prop .pgrid'), RUN);
  assert.strictEqual(await t.page.$('#studio .kbanner'), null);
  await t.clean();
});

test('the card actions: a failed archive shows its last line and restores the button; a snapshot saved reads the data again', async () => {
  const t = await opened(RUN, { store: { 'gscarchive pull': { error: 'Traceback (most recent call last):\nvekra: Google refused the request (403)' }, 'cwv check': { ok: true } } });
  await t.page.click('[data-parchive]');
  await t.page.waitForFunction(() => /403/.test(document.getElementById('toast').textContent));
  assert.strictEqual(await t.page.textContent('#toast'), 'vekra: Google refused the request (403)');
  assert.deepStrictEqual(await t.page.$eval('[data-parchive]', (b) => [b.disabled, b.textContent]), [false, 'Archive Now']);
  const before = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'cwv' && c.args.action === 'get').length);
  await t.page.click('[data-psnap]');
  await t.page.waitForFunction(() => document.getElementById('toast').textContent === 'Core Web Vitals Snapshot Saved');
  await t.page.waitForFunction((n) => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'cwv' && c.args.action === 'get').length > n, before);
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.action === 'check' || c.args.action === 'pull').map((c) => [c.args.cmd, c.args.action, c.args.arg])),
    [['gscarchive', 'pull', 'example.com'], ['cwv', 'check', 'example.com']]);
  await t.clean();
});

test('without connections and readings the cards show their Not Connected forms', async () => {
  const t = await opened(RUN, { answers: { connections: { error: 'connections is not in this build yet' } },
    store: { 'cwv get': { error: 'no' }, 'gscarchive get': { error: 'no' }, 'schedule get': { error: 'no' } } });
  assert.match(await text(t, '[data-card="p-gsc"]'), /Not Connected Clicks, impressions and queries per URL, read-only\..*Connect…/);
  assert.match(await text(t, '[data-card="p-cwv"]'), /Not Connected Field data from real Chrome users\..*Connect…/);
  assert.match(await text(t, '[data-card="p-sched"]'), /No schedules yet\./);
  await t.clean();
});

test('deleting crawls: one from its row menu; three selected with the second failing deletes the others and names the failure', async () => {
  const fail = 'example.com-20261025-0800';
  const t = await opened(RUN, { store: { 'crawldelete delete': { $by: 'arg', values: { [OLDER]: { ok: true }, [fail]: { ok: false, error: 'Traceback\nvekra: the crawl folder is in use' },
    'example.com-20261020-0930': { ok: true } } } } });
  // The engine's catalogue after each delete: the fake answers what the engine would.
  const keep = (gone) => t.page.evaluate((g) => { const s = window.__VEKRA_FAKE_CONFIG__.answers.sites; s[0].crawls = s[0].crawls.filter((c) => g.indexOf(c.run) < 0); }, gone);
  await keep(['example.com-20261020-0930']);
  await t.page.click('[data-pmenu="example.com-20261020-0930"]');
  const items = await t.page.$$eval('#kmenu .km-i span', (els) => els.map((e) => e.textContent));
  assert.deepStrictEqual(items, ['Open Overview', 'Run the Checks Again', 'Share as a Vekra File…', 'Delete…']);
  await t.page.click('#kmenu .km-i.danger');
  await t.page.waitForFunction(() => /in the Trash/.test(document.getElementById('toast').textContent));
  assert.match(await t.page.textContent('#toast'), /^The crawl of .* is in the Trash\.$/);
  await t.page.waitForFunction(() => document.querySelectorAll('[data-card="p-crawls"] tbody tr').length === 3);
  await keep([OLDER]);
  for (const r of [OLDER, fail]) await t.page.click('[data-ppick="' + r + '"]');
  assert.strictEqual(await t.page.textContent('[data-ppickdel]'), 'Delete Selected (2)…');
  await t.page.click('[data-ppickdel]');
  await t.page.waitForFunction(() => /Not deleted/.test(document.getElementById('toast').textContent));
  assert.match(await t.page.textContent('#toast'), /^1 crawl in the Trash\. Not deleted: .*: vekra: the crawl folder is in use$/);
  const asked = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'crawldelete').map((c) => c.args.arg));
  assert.deepStrictEqual(asked, ['example.com-20261020-0930', OLDER, fail]);
  await t.page.waitForFunction((want) => [...document.querySelectorAll('[data-card="p-crawls"] tbody tr')].map((e) => e.getAttribute('data-prow')).join() === want.join(), [RUN, fail]);
  assert.strictEqual(await t.page.evaluate(() => App.run), RUN, 'the open crawl stays open');
  await t.clean();
});

test('hostile text in a crawl label, a top URL and a schedule shows as text and requests nothing', async () => {
  const bad = '<img src=x onerror="window.__pwned=1">';
  const s = sites();
  s[0].crawls[1].started_at = 0; s[0].crawls[1].label = bad;
  const data = h.fixture('crawl-data');
  data.pages[0].url = 'https://www.example.com/' + bad; data.pages[0].clicks = 99999;
  const t = await B.page({ config: { ...config({ store: { 'schedule get': { schedules: [{ host: 'example.com', kind: 'crawl', every: bad, on: true }] } } }),
    answers: { ...config().answers, sites: s, crawl_data: { $by: 'run', values: { [RUN]: data } } } } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('property'); }, RUN);
  await t.page.waitForFunction(() => document.querySelector('#studio .prop .pgrid'));
  assert.strictEqual(await t.page.evaluate(() => document.querySelectorAll('#studio img[src="x"]').length), 0);
  assert.strictEqual(await t.page.evaluate(() => window.__pwned), undefined);
  assert.match(await text(t, '[data-card="p-gsc"] .ptop'), /onerror/);
  await t.clean();
});

test('screenshots in the dark: the Property screen, Historical Data and the Dashboard', async () => {
  const t = await B.page({ config: { ...config(), store: { ...config().store, 'history get': FX.history } }, colorScheme: 'dark' });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('property'); }, RUN);
  await t.page.waitForFunction(() => document.querySelector('#studio .prop .pgrid'));
  await h.shot(t.page, 'property-dark');
  await t.page.evaluate(() => VekraShell.go('history'));
  await t.page.waitForSelector('[data-ktbl="hist-rob"]');
  await h.shot(t.page, 'history-dark');
  await t.page.evaluate(() => VekraShell.go('dashboard'));
  await t.page.waitForFunction(() => document.querySelector('#d-canvas [data-b="fix-first"]'));
  await h.shot(t.page, 'dashboard-summary-dark');
  await t.page.click('#d-make');
  await t.page.click('[data-lib="gsc"]');
  await t.page.click('[data-lib="cwv"]');
  await h.shot(t.page, 'dashboard-builder-dark');
  await t.clean();
});

test('under the head: an interrupted crawl\'s status banner with Resume and its Crawl Steps; a blocked crawl offers Re-Crawl With Chrome…; a complete crawl shows no banner', async () => {
  const cases = [
    ['interrupted', { state: 'interrupted', left: 80, steps: { pd: 40, pql: 80 } }, /This crawl did not reach its end/, 'Resume'],
    ['blocked', { state: 'blocked', blocked_status: 403 }, /Blocked: status code 403\./, 'Re-Crawl With Chrome…'],
    ['complete', {}, null, null],
  ];
  for (const [name, patch, banner, action] of cases) {
    const s = sites();
    s[0].crawls.forEach((c) => { if (c.run === RUN) Object.assign(c, patch); });
    const t = await opened(RUN, { answers: { sites: s } });
    const got = await t.page.evaluate(() => { const e = document.querySelector('.prop .psteps .kbanner'); return e ? { text: e.innerText.replace(/\s+/g, ' '), acts: [...e.querySelectorAll('.kb-a button')].map((b) => b.textContent) } : null; });
    if (!banner) assert.strictEqual(got, null, name);
    else {
      assert.match(got.text, banner, name);
      assert.deepStrictEqual(got.acts, [action], name + ': one action');
    }
    if (name === 'interrupted') {
      assert.match(await text(t, '.prop [data-card="p-steps"]'), /Crawl Steps.*Crawling the Website 40 URLs fetched · 80 queued · Resume continues here/);
      await t.page.click('.prop .psteps [data-st="resume"]');
      await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('run_job').length === 1);
      assert.strictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job')[0].args.kind), 'resume');
    }
    if (name === 'blocked') {
      await t.page.click('.prop [data-pchrome]');
      await t.page.waitForFunction(() => VekraWizard._state && VekraWizard._state() && VekraWizard._state().chrome);
    }
    await t.clean();
  }
});

test('while a crawl of the property runs: the checks wait for its end, and every 2 s the fetched figure and the Crawl Steps follow it; its end draws the screen again', async () => {
  const t = await B.page({ config: config(), clock: true });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('property'); }, RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r && document.querySelector('#studio .prop .pgrid'), RUN);
  await t.page.evaluate(() => {
    const r = newLive({ url: 'https://example.com/' });
    App.lives.push(r);
    onLine('@Q\t12\t30\t42\t10\t25\t2\t5', r);
    VekraProperty.draw();
  });
  await t.page.waitForSelector('#p-live-n');
  const fig = await strip(t, '#studio .prop > .kstrip');
  assert.deepStrictEqual(fig, [['URLs Fetched (Crawling Now)', '12'], ['Must Fix Checks', 'After the Crawl'], ['Review Checks', 'After the Crawl']]);
  const steps = () => text(t, '.prop [data-card="p-steps"] .pc-b');
  const before = await steps();
  await t.page.evaluate(() => {
    const r = App.lives[0];
    onLine('@URL\t200\ttext/html\t40\t2048\t1\thttps://example.com/pricing\tPricing\t\t', r);
    onLine('@Q\t57\t20\t77\t40\t18\t17\t2', r);
  });
  assert.strictEqual(await t.page.textContent('#p-live-n'), '12', 'nothing moves before the tick');
  await t.page.clock.runFor(2000);
  assert.strictEqual(await t.page.textContent('#p-live-n'), '57');
  const after = await steps();
  assert.notStrictEqual(after, before, 'the stage list is replaced when it changed');
  assert.match(after, /\/pricing/);
  await t.page.evaluate(() => { App.lives[0].ended = true; });
  await t.page.clock.runFor(2000);
  assert.strictEqual(await t.page.$('#p-live-n'), null, 'the ended crawl gives the screen back its figures');
  await t.clean();
});

test('the Must Fix figure, a crawl row\'s flag count and Clicks on Flagged URLs open All Flags of their crawl', async () => {
  const t = await opened(RUN);
  const ways = [
    ['#studio .prop > .kstrip .ks.bad', RUN],
    ['[data-card="p-gsc"] .kstrip .ks.warn', RUN],
    ['[data-card="p-crawls"] [data-pflags="' + OLDER + '"]', OLDER],
  ];
  for (const [sel, run] of ways) {
    await t.page.evaluate((r) => { App.run = r; App.data = null; loadCrawl(r); VekraShell.go('property'); }, RUN);
    await t.page.waitForFunction(() => App.data && document.querySelector('#studio .prop .pgrid'));
    await t.page.click(sel);
    await t.page.waitForFunction((r) => App.run === r && App.section === 'issues', run);
    assert.strictEqual(await t.page.evaluate(() => App.section), 'issues', sel);
  }
  await t.clean();
});

test('the Search Console and Core Web Vitals cards carry the icons of the services\' sites, a letter where none is read', async () => {
  const png = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
  const t = await opened(RUN, { answers: { icon: { $by: 'host', values: { 'search.google.com': png, 'developer.chrome.com': '' } } } });
  await t.page.waitForSelector('[data-card="p-gsc"] .pc-i img.fav');
  assert.strictEqual(await t.page.getAttribute('[data-card="p-gsc"] .pc-i img.fav', 'src'), png);
  assert.strictEqual(await t.page.textContent('[data-card="p-cwv"] .pc-i .fav.none'), 'D');
  await t.clean();
});

test('the head buttons carry their explanations, by the state of the newest crawl', async () => {
  const cases = [
    ['complete', {}, ['btnPropSettings', 'btnAudit', 'btnRecrawl']],
    ['interrupted', { state: 'interrupted', left: 80 }, ['btnPropSettings', 'btnAudit', 'btnResume']],
    ['a sample with URLs left', { kind: 'sample', state: 'done', left: 30 }, ['btnPropSettings', 'btnAudit', 'btnRest']],
  ];
  for (const [name, patch, keys] of cases) {
    const s = sites();
    s[0].crawls.forEach((c) => { if (c.run === RUN) Object.assign(c, patch); });
    const t = await opened(RUN, { answers: { sites: s } });
    const got = await t.page.$$eval('.prop .khead .kinfo', (b) => b.map((x) => [x.getAttribute('data-info'), x.getAttribute('aria-label')]));
    assert.deepStrictEqual(got.map((x) => x[0]), keys, name);
    for (const [k, label] of got) assert.strictEqual(label, 'About ' + (await t.page.evaluate((key) => VekraInfo.get(key).title, k)), name + ': ' + k);
    await t.clean();
  }
});

// The newest crawl of the property running in this window, in the Crawls card's table: its row counts the URLs the
// live record has fetched (the figure of the strip above; the crawl list's was read when it began) and
// gives its flags after the end, and it follows the strip's figure every 2 s. Started again in this window,
// a crawl the list read as interrupted, or as stopped with the checks of its first part, counts alike.
// After the end the row shows the crawl list read then.
const NOW = 'example.com-20261027-1330';
const LIVE_ROWS = [
  { name: 'running', entry: { state: 'running', urls: 24, findings: null } },
  { name: 'resumed after an interruption', entry: { state: 'interrupted', urls: 24, left: 100, findings: null }, resumed: true },
  { name: 'resumed after a stop with its checks run', entry: { state: 'stopped', urls: 24, left: 100, findings: 5, checks: 214 }, resumed: true },
];
for (const c of LIVE_ROWS) {
  test(`the crawl table: a crawl ${c.name} in this window counts its live URLs, follows them with the strip, and shows its flags after the end`, async () => {
    const entry = { run: NOW, host: 'example.com', label: 'Vekra crawl of Oct 27', started_at: Date.parse('2026-11-01T10:00:00Z') / 1000, kind: 'crawl', html200: 21, ...c.entry };
    const listed = (x) => { const s = sites(); s[0].crawls.unshift(x); return s; };
    const t = await B.page({ config: config({ answers: { sites: listed(entry), crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data'), [NOW]: h.fixture('crawl-data') } } } }), clock: true, clockAt: new Date('2026-11-01T10:03:00Z') });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => App.loaded);
    await t.page.evaluate(([run, now, resumed]) => {
      loadCrawl(run);
      window.__rec = newLive({ url: 'https://example.com/', run: now, ...(resumed ? { kind: 'resume', urls: 24 } : {}) });
      startLive(window.__rec, { focus: false }, (lines, onId) => { onId(21); return new Promise((ok) => { window.__end = ok; }); });
      window.__rec.fetched = 75; window.__rec.queued = 25;
      VekraShell.go('property');
    }, [RUN, NOW, !!c.resumed]);
    await t.page.clock.runFor(50);
    await t.page.waitForSelector(`[data-card="p-crawls"] tr[data-prow="${NOW}"]`);
    // The strip's fetched figure (while the crawl runs) and the URLs and Flags cells of the crawl's row.
    const shown = () => t.page.evaluate((run) => {
      const tr = document.querySelector(`[data-card="p-crawls"] tr[data-prow="${run}"]`);
      const heads = [...tr.closest('table').querySelectorAll('thead th')].map((th) => th.textContent.replace(/i$/, '').trim());
      const cell = (l) => tr.cells[heads.indexOf(l)].innerText.replace(/\s+/g, ' ').trim();
      const n = document.getElementById('p-live-n');
      return { strip: n ? n.textContent : null, urls: cell('URLs'), flags: cell('Flags') };
    }, NOW);
    assert.deepStrictEqual(await shown(), { strip: '75', urls: '75', flags: 'After the Crawl Ends' }, 'while it runs');
    await t.page.evaluate(() => { window.__rec.fetched = 1180; window.__rec.queued = 20; });
    await t.page.clock.runFor(2000);
    assert.deepStrictEqual(await shown(), { strip: '1,180', urls: '1,180', flags: 'After the Crawl Ends' }, 'the row follows the crawl with the strip');
    // It ends: the row shows the list read after the end.
    const done = listed({ ...entry, state: 'done', urls: 1200, left: 0, findings: 30, checks: 214 });
    await t.page.evaluate((s) => { window.__VEKRA_FAKE_CONFIG__.answers.sites = s; window.__end({ ok: true }); }, done);
    await t.page.clock.runFor(2000);
    await t.page.waitForFunction(() => !(App.lives || []).some((r) => !r.ended));
    await t.page.evaluate(() => { if (App.section !== 'property') VekraShell.go('property'); else VekraProperty.draw(); });
    await t.page.clock.runFor(50);
    await t.page.waitForSelector('#p-live-n', { state: 'detached' });
    await t.page.waitForSelector(`[data-card="p-crawls"] tr[data-prow="${NOW}"]`);
    assert.deepStrictEqual(await shown(), { strip: null, urls: '1,200', flags: '▼ 10 30' }, 'after the end, with its change against the crawl before');
    await t.clean();
  });
}
