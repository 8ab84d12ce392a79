'use strict';
// The tool hooks and the two shell tools with the fake shell: Site Structure's
// folders and depth bars, segments and the jump to All URLs; Custom Search &
// Extraction with extracted Inner HTML shown as text and the last result of
// each crawl restored; Verify Fix with 150 URLs as --url and 151 through a
// list file, and a verification whose crawl was closed before its job ended.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RB = 'example.com-20261027-1100', RA = 'example.com-20261026-1010';
const DOC = h.fixture('crawl-data');
function manyFlags(count) {
  const d = JSON.parse(JSON.stringify(DOC));
  d.findings = d.findings.filter((f) => f.check_id !== 'ON-036');
  for (let i = 0; i < count; i++) d.findings.push({ check_id: 'ON-036', url: 'https://www.example.com/p' + i, severity: 'fail', evidence: 'No title element in the head.' });
  return d;
}
const HOSTILE = '<img src="http://evil.example/x.png" onerror="window.__hit=1">';
function config(extra = {}) {
  return {
    jobs: extra.jobs,
    answers: { sites: h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RB]: extra.doc || DOC, [RA]: DOC } }, connections: {},
      source_search: { mode: 'extract', hits: [{ url: 'https://www.example.com/', count: 8, values: [HOSTILE, 'b', 'c', 'd', 'e'] }], found: 1, scanned: 21, seconds: 0.4 } },
    store: { 'issuediff get': h.fixture('issuediff'), 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'schedule get': [],
      'extract get': { host: 'example.com', extractors: [] }, 'urllist put': { path: '/tmp/vekra/urls-1.txt' }, ...(extra.store || {}) },
  };
}
async function open(t, run, sec) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => loadCrawl(r), run);
  await t.page.waitForFunction(() => App.data);
  if (sec) await t.page.evaluate((s) => VekraShell.go(s), sec);
}

test('Site Structure: folders with their counts, a folder lists its URLs, a segment jumps to All URLs with its condition', async () => {
  const t = await B.page({ config: config() });
  await open(t, RB, 'structure');
  await t.page.waitForSelector('[data-ktbl="st-tree"]');
  const folders = await t.page.$$eval('[data-ktbl="st-tree"] tbody tr', (els) => els.map((e) => e.cells[0].innerText.trim()));
  assert.ok(folders.includes('/'), 'pages at the root sit in /');
  assert.ok(folders.every((f) => /^\/(.+\/)?$/.test(f)), folders.join(' '));
  const heads = (tbl) => t.page.$$eval('[data-ktbl="' + tbl + '"] thead th', (th) => th.map((x) => (x.querySelector('.kinfo') || { getAttribute: () => null }).getAttribute('data-info')));
  assert.deepStrictEqual(await heads('st-tree'), ['tsFolder', 'tsHtml', 'tsE4', 'tsE5', 'tsNr', 'tsFix', 'tsRev', 'tsAvg', 'tsMax'], 'each column head carries its explanation');
  await t.page.click('[data-ktbl="st-tree"] tbody tr:first-child');
  await t.page.waitForSelector('[data-ktbl="st-urls"]');
  assert.deepStrictEqual(await heads('st-urls'), ['tUrl', 'tStatus', 'col_depth', 'tbInlinks', 'tTitle']);
  await t.page.click('#st-back');
  await t.page.click('[data-segopen]');
  await t.page.fill('#st-segname', 'Blog');
  await t.page.fill('#st-segrx', '(');
  await t.page.click('[data-segadd]');
  assert.strictEqual(await t.page.textContent('#st-segerr'), 'Not a valid regex');
  await t.page.fill('#st-segrx', '/blog/');
  await t.page.click('[data-segadd]');
  await t.page.waitForSelector('[data-segrow="Blog"]');
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-segments:example.com')), '[{"name":"Blog","rx":"/blog/"}]');
  await h.shot(t.page, 'structure-light');
  await t.page.click('[data-segrow="Blog"]');
  await t.page.waitForFunction(() => App.section === 'urls');
  assert.deepStrictEqual(await t.page.evaluate(() => App.condsBy.internal), { any: false, list: [{ k: 'segment', op: 'eq', v: 'Blog' }] });
  await t.clean();
});

test('Custom Search & Extraction: extracted Inner HTML shows as text and requests nothing; the last result of a crawl comes back', async () => {
  const t = await B.page({ config: config() });
  await open(t, RB, 'search');
  await t.page.waitForSelector('.ss');
  assert.strictEqual(await t.page.getAttribute('.ss [data-krun]', 'disabled'), '', 'no text, no run');
  await t.page.click('[data-ssmode="extract"]');
  await t.page.fill('#ss-q', '//h2');
  await t.page.selectOption('#ss-out', 'inner');
  await t.page.press('#ss-q', 'Control+Enter');
  await t.page.waitForSelector('[data-ktbl="ss-res"]');
  const call = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('source_search').map((c) => JSON.parse(c.args[Object.keys(c.args).find((k) => k !== 'run')])));
  assert.deepStrictEqual(call, [{ mode: 'extract', q: '//h2', regex: false, case: false, kind: 'xpath', expr: '//h2', out: 'inner', attr: '' }]);
  const cell = await t.page.$eval('[data-ktbl="ss-res"] tbody tr td:nth-child(4)', (e) => e.innerText);
  assert.strictEqual(cell, HOSTILE + ' · b · c · d · e (+3)');
  assert.deepStrictEqual(await t.page.$$eval('[data-ktbl="ss-res"] thead th .kinfo', (b) => b.map((x) => x.getAttribute('data-info'))), ['tUrl', 'tStatus', 'tTitle', 'ssValues']);
  assert.strictEqual(await t.page.evaluate(() => document.querySelectorAll('#grid img').length), 0);
  await h.shot(t.page, 'search-light');
  await t.page.evaluate((r) => loadCrawl(r), RA);
  await t.page.waitForFunction((r) => App.data && App.run === r, RA);
  await t.page.evaluate(() => VekraShell.go('search'));
  await t.page.waitForFunction(() => /No Extraction Yet/.test(document.getElementById('grid').innerText));
  await t.page.evaluate((r) => loadCrawl(r), RB);
  await t.page.waitForFunction((r) => App.data && App.run === r, RB);
  await t.page.evaluate(() => VekraShell.go('search'));
  await t.page.waitForSelector('[data-ktbl="ss-res"]');
  assert.deepStrictEqual(t.outside, []);
  assert.strictEqual(await t.page.evaluate(() => window.__hit), undefined);
  await t.clean();
});

for (const [count, file] of [[150, false], [151, true]]) {
  test(`Verify Fix on ${count} flagged URLs: ${file ? 'a list file' : 'one --url each'}, then the result once the crawl is read again`, async () => {
    const t = await B.page({ config: config({ doc: manyFlags(count) }) });
    await open(t, RB, null);
    await t.page.waitForFunction(() => App.issues.length);
    assert.match(await t.page.evaluate(() => VekraVerify.button(App.issues.filter((i) => i.check_id === 'ON-036')[0])), /id="t-verify"/);
    await t.page.evaluate(() => VekraVerify.start('ON-036'));
    await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('run_job').length);
    const job = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job')[0].args);
    assert.strictEqual(job.kind, 'refetch');
    assert.deepStrictEqual(job.args.slice(0, 3), [RB, '--which', 'list']);
    if (file) {
      assert.deepStrictEqual(job.args.slice(3), ['--urls', '/tmp/vekra/urls-1.txt']);
      const put = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'urllist')[0].args);
      assert.strictEqual(put.input.trim().split('\n').length, 151);
    } else {
      assert.strictEqual(job.args.filter((a) => a === '--url').length, 150);
      assert.strictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'urllist').length), 0);
    }
    await t.page.waitForFunction(() => App.verifyRes['ON-036']);
    assert.deepStrictEqual(await t.page.evaluate(() => { const r = App.verifyRes['ON-036']; return [r.checked, r.fixed, r.still]; }), [count, 0, count]);
    await t.clean();
  });
}

test('Verify Fix whose crawl is no longer open when the crawl reloads: no result and no toast', async () => {
  const jobs = { refetch: { held: true, events: [{ at: 0, end: { ok: true, result: { refetched: 3 } } }] } };
  const t = await B.page({ config: config({ doc: manyFlags(3), jobs }) });
  await open(t, RB, null);
  await t.page.waitForFunction(() => App.issues.length);
  await t.page.evaluate(() => {
    window.__toasts = [];
    const toast = K.toast;
    K.toast = function (text) { window.__toasts.push(String(text)); return toast.apply(this, arguments); };
    window.__loads = [];
    const load = window.loadCrawl;
    window.loadCrawl = function (run) { return Promise.resolve(load.apply(this, arguments)).then((d) => { window.__loads.push(run); return d; }); };
  });
  // The start's promise ends with the job: not awaited here, as the job waits for its release.
  await t.page.evaluate(() => { VekraVerify.start('ON-036'); });
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.held('refetch').length === 1);
  // The user opens another crawl while the re-fetch runs.
  await t.page.evaluate((r) => loadCrawl(r), RA);
  await t.page.waitForFunction((r) => window.__loads.includes(r), RA);
  assert.ok(await t.page.evaluate(() => window.__VEKRA_FAKE__.release('refetch')));
  // The job's end reads the crawl open now again, not the verified one: the user stays where they went.
  await t.page.waitForFunction((r) => window.__loads.filter((x) => x === r).length === 2 && !App.busy, RA);
  assert.strictEqual(await t.page.evaluate(() => App.run), RA);
  assert.deepStrictEqual(await t.page.evaluate((r) => window.__loads.filter((x) => x === r), RB), []);
  assert.deepStrictEqual(await t.page.evaluate(() => App.verifyRes), {});
  assert.deepStrictEqual(await t.page.evaluate(() => window.__toasts.filter((x) => /fixed on/.test(x))), []);
  assert.doesNotMatch(await t.page.evaluate((id) => VekraVerify.button(App.issues.filter((i) => i.check_id === id)[0])), /Fixed on/, 'ON-036');
  await t.clean();
});
