'use strict';
// The share-link viewer in Chromium against the loopback share stand-in:
// links unlocked in the page (a pack, a hub of two, a hub of one, a file in
// three pieces), the failures (no key, a key one character short, 404, 500),
// a page URL that is not http(s) shown unlinked, and the framed mode, which
// takes a pack from the online service's origin only.
const { test, before, after } = require('node:test');
const assert = require('assert');
const http = require('http');
const h = require('./harness');
const share = require('../share-standin');

let B, S, key, other;
const keyText = () => key.toString('base64url');
const page = (url, status, title, extra = {}) => ({ url, status, content_type: 'text/html; charset=utf-8', title, canonical: url, robots: 'index, follow', h1: title, inlinks: 3, size: 2048, ...extra });
const PACK = {
  site: 'https://acme.example/', packed_on: '2026-10-27',
  crawls: [{
    label: 'Crawl of Oct 26', source: 'Vekra (0.10.99)', mode: 'crawl', fetched_on: '2026-10-26', packed_on: '2026-10-27',
    pages: [page('https://acme.example/', 200, 'Home', { size: 9000 }), page('https://acme.example/shoes/', 200, 'Shoes', { size: '' }), page('javascript:alert(1)', 200, 'Odd link', { size: 100 }),
      { url: 'https://acme.example/old', status: 404, content_type: 'text/html', title: '' }],
    findings: [{ check_id: 'AC-002', url: 'https://acme.example/', evidence: 'input#q', severity: 'fail' }, { check_id: 'AC-002', url: 'https://acme.example/shoes/', evidence: 'input#s', severity: 'fail' },
      { check_id: 'AC-003', url: 'https://acme.example/', evidence: 'aria-x', severity: 'review' }],
    checks: [{ check_id: 'AC-002', title: 'Form Field Has No Label', severity: 'fail', pages_judged: 3, not_checkable: 0 }, { check_id: 'AC-003', title: 'Allowed ARIA', severity: 'review', pages_judged: 3, not_checkable: 0 }],
    tickets: [{ state: 'open', severity: 'fail', check_id: 'AC-002', template: 'Product', urls: 2, summary: 'Label the search field', key: 'T-1', description: 'Fields:\n<b>seven</b>' }, { state: 'closed', severity: 'review', check_id: 'AC-003', template: 'Home', urls: 1, summary: 'ARIA' }],
    alerts: [], templates: [{ name: 'Product', pages: 2, skeleton_hash: 'ab12', example: 'https://acme.example/shoes/' }],
  }],
};

before(async () => {
  B = await h.open();
  key = share.newKey();
  S = await share.start();
  S.blobs.set('p1', await share.lockDoc(key, PACK));
  S.blobs.set('old', await share.lockDoc(key, PACK, 'twq-mirror-1'));
  const plan = { items: [{ status: 'doing', title: 'Label the fields', why: 'Screen readers', check: 'AC-002', owner: 'Ana', note: '' }] };
  const analysis = [{ title: 'Notes', by: 'Ana', text: '# Findings\n- **Labels** are missing\n<script>alert(1)</script>' }];
  const fileBytes = Buffer.from('host,urls\nacme.example,3\n'.repeat(40));
  const locked = await share.lock(key, fileBytes, 'vekra-file-1');
  const third = Math.ceil(locked.length / 3);
  ['f1', 'f2', 'f3'].forEach((id, i) => S.blobs.set(id, locked.subarray(i * third, (i + 1) * third)));
  const site = (host, blob) => ({ host, blob, crawls: [{ label: 'Crawl of Oct 26' }], html: 2, must_fix: 1, review: 0, labs: { plan, analysis, competitors: { domains: { 'acme.example': { keywords: 10, top3: 1, top10: 4, etv: 120.4 }, 'rival.example': { keywords: 30, top3: 5, top10: 9, etv: 900 } } } },
    files: [{ name: 'flags.csv', kind: 'export:sheets', bytes: fileBytes.length, blobs: ['f1', 'f2', 'f3'] }] });
  S.blobs.set('hub2', await share.lockDoc(key, { portfolio: 'f1', name: 'Acme Group', packed_on: '2026-10-27', sites: [site('acme.example', 'p1'), site('blog.example', 'gone')] }));
  S.blobs.set('hub1', await share.lockDoc(key, { portfolio: 'f2', name: 'Solo', packed_on: '2026-10-27', sites: [site('acme.example', 'p1')] }));
});
// Stand-ins a test starts for itself, closed here too so that a failed test leaves no server open.
const extra = [];
async function standin(o) { const x = await share.start(o); extra.push(x); return x; }
after(async () => { if (B) await B.close(); if (S) await S.close(); if (other) await other.close(); for (const x of extra) await x.close().catch(() => {}); });

async function viewerPage(o = {}) {
  const t = await B.page({ noShell: true, ...o });
  t.blobs = [];
  t.page.on('request', (r) => { if (/\/blob\//.test(r.url())) t.blobs.push(new URL(r.url()).pathname); });
  return t;
}
const text = (t, sel) => t.page.evaluate((s) => { const el = document.querySelector(s); return el ? el.innerText.replace(/\s+/g, ' ').trim() : null; }, sel);
const status = (t) => text(t, '#status');
// A pack opened from its own link shows the views' Overview; Technical shows the page's tabs.
async function technical(t) {
  await t.page.waitForSelector('#studio .khead');
  await t.page.click('[data-view="technical"]');
  await t.page.waitForSelector('#tabs button');
}

test('a pack unlocked in the page: its HTML Pages, Flags and Tickets; a javascript: URL unlinked; light and dark', async () => {
  for (const colorScheme of ['light', 'dark']) {
    const t = await viewerPage({ colorScheme });
    await t.page.goto(`${S.base}/v/p1#${keyText()}`);
    await technical(t);
    assert.strictEqual(await text(t, '#title'), 'acme.example');
    assert.strictEqual(await t.page.title(), 'acme.example · Vekra Advanced SEO Platform');
    assert.strictEqual(await status(t), 'Crawl of Oct 26 · fetched 2026-10-26 · copy packed 2026-10-27 · unlocked in this browser');
    assert.match(await text(t, '#stats'), /^HTML Pages With Status 200 i 3 3 \/ 4 URLs with a response · 75% Flags i 3 from 2 checks Open Tickets i 1 2 tickets in all · 50% Page Groups i 1 read from the HTML$/);
    const rows = await t.page.$$eval('[data-tbl="pages"] tbody tr', (els) => els.map((e) => [e.cells[0].innerHTML, e.cells[1].textContent]));
    assert.deepStrictEqual(rows.map((r) => r[1]), ['Home', 'Shoes', 'Odd link']);
    assert.strictEqual(rows[2][0], 'javascript:alert(1)', 'shown as text, not a link');
    assert.strictEqual(await t.page.getAttribute('[data-tbl="pages"] a', 'rel'), 'noopener noreferrer');
    await h.shot(t.page, `viewer-pack-${colorScheme}`);
    // Bytes sorted twice: the largest first; the empty value sorts first ascending.
    await t.page.click('th[data-sort="6"]');
    assert.deepStrictEqual(await t.page.$$eval('[data-tbl="pages"] tbody tr td:nth-child(2)', (els) => els.map((e) => e.textContent)), ['Shoes', 'Odd link', 'Home']);
    await t.page.click('th[data-sort="6"]');
    assert.deepStrictEqual(await t.page.$$eval('[data-tbl="pages"] tbody tr td:nth-child(2)', (els) => els.map((e) => e.textContent)), ['Home', 'Odd link', 'Shoes']);
    await t.page.click('[data-tab="flags"]');
    assert.match(await text(t, '#view'), /^3 flags from 2 checks on Crawl of Oct 26's crawl\./);
    await t.page.click('tr[data-open="AC-002"]');
    assert.match(await text(t, '#view h2'), /^AC-002 Form Field Has No Label$/);
    await t.page.click('[data-tab="tickets"]');
    assert.match(await text(t, '#view'), /^1 \/ 2 tickets open/);
    await t.page.click('tr[data-open="0"]');
    assert.strictEqual(await t.page.textContent('#view pre'), 'Fields:\n<b>seven</b>');
    assert.deepStrictEqual(t.blobs, ['/blob/p1']);
    await t.clean();
  }
});

test('a title of 10,000 characters and a long address keep the HTML Pages table inside the window: wrapped, cut with an ellipsis, whole in the tooltip', async () => {
  const long = 'T'.repeat(10000), url = 'https://acme.example/' + 'p'.repeat(3000);
  S.blobs.set('wide', await share.lockDoc(key, { ...PACK, crawls: [{ ...PACK.crawls[0], pages: [page(url, 200, long), ...PACK.crawls[0].pages] }] }));
  const t = await viewerPage();
  await t.page.goto(`${S.base}/v/wide#${keyText()}`);
  await technical(t);
  const got = await t.page.evaluate(() => {
    const tbl = document.querySelector('[data-tbl="pages"]');
    const cut = tbl.querySelector('tbody tr td .cut');
    return { table: tbl.getBoundingClientRect().width, page: document.documentElement.scrollWidth, window: window.innerWidth,
      tip: cut && cut.getAttribute('title').length, shown: cut && cut.scrollHeight > cut.clientHeight + 1, lines: cut && Math.round(cut.clientHeight / parseFloat(getComputedStyle(cut).lineHeight || '18')) };
  });
  assert.ok(got.table <= got.window, `the table is ${got.table} px wide in a window of ${got.window}`);
  const wide = await t.page.evaluate(() => [...document.querySelectorAll('*')].filter((e) => e.getBoundingClientRect().right > window.innerWidth + 1).slice(0, 8).map((e) => e.tagName + '.' + e.className + ' ' + Math.round(e.getBoundingClientRect().right)));
  assert.ok(got.page <= got.window, `the page scrolls to ${got.page} px: ${wide.join(', ')}`);
  assert.strictEqual(got.tip, 10000, 'the whole title in the tooltip');
  assert.strictEqual(got.shown, true, 'the title is cut');
  await t.clean();
});

test('the failures: no key fetches nothing; a key one character short, 404 and 500 each end in their sentence; the former tag opens', async () => {
  const cases = [
    ['/v/p1', 'This link has no key after the #, so the copy cannot be unlocked here. Ask the person who shared it for the whole link.', []],
    [`/v/p1#${keyText().slice(0, -1)}`, 'This key does not open the copy: the link is not complete. Ask the person who shared it to send it again.', ['/blob/p1']],
    [`/v/gone#${keyText()}`, 'No copy at this link: it was removed, or the link is not complete.', ['/blob/gone']],
    [`/v/e500#${keyText()}`, 'The server answered HTTP 500. Try again in a moment.', ['/blob/e500']],
  ];
  const t = await viewerPage();
  for (const [i, [url, want, fetched]] of cases.entries()) {
    t.blobs.length = 0;
    // A query of its own makes each a page load, not a change of the fragment.
    await t.page.goto(S.base + url.replace(/(#|$)/, `?n=${i}$1`));
    await t.page.waitForFunction((w) => document.getElementById('status').textContent === w, want);
    assert.deepStrictEqual(t.blobs, fetched, url);
    assert.strictEqual(await t.page.$$eval('#tabs button', (e) => e.length), 0, 'nothing partial is drawn');
  }
  await t.page.goto(`${S.base}/v/old#${keyText()}`);
  await t.page.waitForSelector('#studio .khead');
  await t.clean();
});

test('a hub of two: its cards, a property opened by its query, a removed one; a hub of one opens its site; a file in three pieces downloads', async () => {
  const t = await viewerPage();
  await t.page.goto(`${S.base}/v/hub2#${keyText()}`);
  await t.page.waitForSelector('.card');
  assert.strictEqual(await status(t), '2 properties in one locked copy, packed 2026-10-27. Unlocked in this browser: the server holds only the locked copy. Select a property to open it.');
  assert.match(await text(t, '.card'), /^acme\.example Crawl of Oct 26 2 HTML pages 1 Must Fix tickets 0 Review tickets 1 Action Plan item · 1 analysis · 2 sites compared · 1 file$/);
  await h.shot(t.page, 'viewer-hub');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'viewer-hub-dark');
  await t.page.emulateMedia({ colorScheme: 'light' });
  await t.page.click('.card[data-host="acme.example"]');
  await t.page.waitForSelector('#tabs button');
  assert.strictEqual(new URL(t.page.url()).search, '?p=acme.example');
  assert.match(await text(t, '#hubline'), /^‹ Acme Group · All Properties$/);
  assert.deepStrictEqual(await t.page.$$eval('#tabs button', (e) => e.map((x) => x.textContent)), ['HTML Pages', 'Flags', 'Tickets', 'Alerts', 'Page Groups', 'Action Plan', 'Analysis', 'Competitors', 'Files']);
  await t.page.click('[data-tab="analysis"]');
  assert.strictEqual(await t.page.innerHTML('.doc'), '<h2>Notes</h2><p class="by">Ana</p><h3>Findings</h3><ul><li><b>Labels</b> are missing</li></ul><p>&lt;script&gt;alert(1)&lt;/script&gt;</p>');
  await t.page.click('[data-tab="competitors"]');
  assert.deepStrictEqual(await t.page.$$eval('[data-tbl="comp"] tbody tr td:first-child', (e) => e.map((x) => x.innerHTML)), ['rival.example', '<b>acme.example</b>']);
  await t.page.click('[data-tab="files"]');
  await h.shot(t.page, 'viewer-own-tabs');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'viewer-own-tabs-dark');
  await t.page.emulateMedia({ colorScheme: 'light' });
  const said = [];
  await t.page.exposeFunction('__said', (s) => said.push(s));
  await t.page.evaluate(() => new MutationObserver(() => { const b = document.querySelector('[data-file="0"]'); if (b) window.__said(b.textContent); }).observe(document.getElementById('view'), { subtree: true, childList: true, characterData: true }));
  const dl = t.page.waitForEvent('download');
  await t.page.click('[data-file="0"]');
  const file = await dl;
  assert.strictEqual(file.suggestedFilename(), 'flags.csv');
  const got = await new Promise((resolve) => { const parts = []; file.createReadStream().then((s) => { s.on('data', (c) => parts.push(c)); s.on('end', () => resolve(Buffer.concat(parts).toString())); }); });
  assert.strictEqual(got, 'host,urls\nacme.example,3\n'.repeat(40));
  assert.deepStrictEqual([...new Set(said)].filter((s) => /^Downloading/.test(s)), ['Downloading 1 of 3…', 'Downloading 2 of 3…', 'Downloading 3 of 3…']);
  await t.page.goto(`${S.base}/v/hub2?p=blog.example#${keyText()}`);
  await t.page.waitForFunction(() => /could not be opened/.test(document.getElementById('status').textContent));
  assert.strictEqual(await status(t), 'blog.example could not be opened: it was removed from the link. Try again in a moment.');
  await t.page.goto(`${S.base}/v/hub1#${keyText()}`);
  await t.page.waitForSelector('#tabs button');
  assert.strictEqual(await t.page.isHidden('#hubline'), true, 'a hub of one has no All Properties line');
  await t.clean();
});

// Two crawls of one site: the newer one a crawl, the older an import graded complete that could not run AC-002.
function twoCrawls() {
  const a = JSON.parse(JSON.stringify(PACK.crawls[0]));
  a.checks.push({ check_id: 'AC-009', title: 'Heading Order', severity: 'review', pages_judged: 3, not_checkable: 0 }, { check_id: 'AC-010', title: 'Image Alt', severity: 'review', pages_judged: 0, not_checkable: 4 });
  const b = { label: 'Import of Oct 12', source: 'Screaming Frog (20.1)', mode: 'import', grade: ['complete: every URL answered'], fetched_on: '2026-10-12', packed_on: '2026-10-27',
    pages: [page('https://acme.example/', 200, 'Home'), page('https://acme.example/about/', 200, 'About')], findings: [{ check_id: 'AC-003', url: 'https://acme.example/', evidence: 'aria-y', severity: 'review' }],
    checks: [{ check_id: 'AC-002', title: 'Form Field Has No Label', severity: 'fail', state: 'cant' }, { check_id: 'AC-003', title: 'Allowed ARIA', severity: 'review', pages_judged: 2 }] };
  return { site: 'https://acme.example/', packed_on: '2026-10-27', crawls: [b, a] };
}
const noteText = (t) => t.page.evaluate(() => { const n = document.getElementById('vnote'); return n && !n.hidden ? n.innerText.replace(/\s+/g, ' ').trim() : null; });

test('two crawls: Checks on Every Crawl with Not Run; the "i" notes open on a click, on focus, and close again; Flags lists checks without flags', async () => {
  S.blobs.set('p2', await share.lockDoc(key, twoCrawls()));
  const t = await viewerPage();
  await t.page.goto(`${S.base}/v/p2#${keyText()}`);
  await technical(t);
  assert.deepStrictEqual(await t.page.$$eval('#tabs button', (e) => e.map((x) => x.textContent)).then((x) => x.slice(0, 2)), ['All Crawls', 'HTML Pages · Crawl of Oct 26'], 'the first crawl shown is not the import');
  assert.deepStrictEqual(await t.page.$$eval('[data-tbl="every"] tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent.replace(/\s*i$/, '')))),
    [['Check', 'Title', 'Import of Oct 12', 'Crawl of Oct 26'], ['AC-002', 'Form Field Has No Label', 'Not Run', '2'], ['AC-003', 'Allowed ARIA', '1', '1']]);
  assert.deepStrictEqual(await t.page.$$eval('[data-tbl="all"] tbody tr', (rows) => rows.map((r) => [r.cells[0].textContent, r.cells[3].textContent, r.cells[4].textContent])),
    [['Import of Oct 12', '1', '2'], ['Crawl of Oct 26', '2', '1']], 'Only and Missing against the complete crawls');
  // A click on the "i" of a sortable head pins its note and sorts nothing; a second click closes it.
  await t.page.click('[data-tbl="all"] th:nth-child(4) [data-note]');
  assert.strictEqual(await noteText(t), 'Only in This Crawl HTML pages this crawl found and no other crawl of the copy did. Select the number to list them.');
  assert.doesNotMatch(await t.page.textContent('[data-tbl="all"] thead'), /[▲▼]/);
  const box = await t.page.evaluate(() => { const r = document.getElementById('vnote').getBoundingClientRect(), i = document.querySelector('[data-tbl="all"] th:nth-child(4) [data-note]').getBoundingClientRect(); return [Math.round(r.left - i.left), Math.round(r.top - i.bottom)]; });
  assert.deepStrictEqual(box, [-12, 8], '12 px left of the "i" and 8 px below it');
  await h.shot(t.page, 'viewer-note');
  await t.page.click('[data-tbl="all"] th:nth-child(4) [data-note]');
  assert.strictEqual(await noteText(t), null);
  // Keyboard: focus opens it, Escape closes it; the per-crawl columns carry their own note.
  await t.page.focus('[data-note="stHtml"]');
  assert.match(await noteText(t), /^HTML Pages With Status 200 URLs that answered status code 200 with HTML in this crawl/);
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await noteText(t), null);
  await t.page.focus('[data-tbl="every"] th:nth-child(3) [data-note]');
  assert.match(await noteText(t), /^Flags on Each Crawl The same check, the same threshold, on each crawl of the copy\./);
  await t.page.click('[data-tab="flags"]');
  assert.strictEqual(await noteText(t), null, 'a click elsewhere closes it');
  assert.deepStrictEqual(await t.page.$$eval('[data-tbl="flags"] tbody tr', (rows) => rows.map((r) => [r.cells[0].textContent, r.cells[3].innerHTML])),
    [['AC-002', '<span class="bad">2</span>'], ['AC-003', '1'], ['AC-009', 'No flags'], ['AC-010', 'Not Run']]);
  await t.clean();
});

test('translated by the interface\'s translation script: the drawn page, the notes and the failure sentences', async () => {
  const de = { 'HTML Pages': 'HTML-Seiten', 'Flags': 'Markierungen', 'HTML Pages With Status 200': 'HTML-Seiten mit Status 200',
    'URLs that answered status code 200 with HTML in this crawl: the pages search engines can index. The number under it counts every URL that got a response.': 'URLs, die mit Status 200 und HTML antworteten.',
    'No copy at this link: it was removed, or the link is not complete.': 'Unter diesem Link liegt keine Kopie.' };
  const T = await standin({ lang: { de } });
  T.blobs.set('p1', S.blobs.get('p1'));
  const t = await viewerPage();
  await t.page.addInitScript(() => localStorage.setItem('vekra-lang', 'de'));
  await t.page.goto(`${T.base}/v/p1#${keyText()}`);
  await technical(t);
  await t.page.waitForFunction(() => document.querySelector('[data-tab="pages"]') && document.querySelector('[data-tab="pages"]').textContent === 'HTML-Seiten');
  assert.strictEqual(await t.page.textContent('[data-tab="flags"]'), 'Markierungen');
  await t.page.focus('[data-note="stHtml"]');
  assert.strictEqual(await noteText(t), 'HTML-Seiten mit Status 200 URLs, die mit Status 200 und HTML antworteten.');
  await t.page.goto(`${T.base}/v/gone?n=1#${keyText()}`);
  await t.page.waitForFunction(() => document.getElementById('status').textContent === 'Unter diesem Link liegt keine Kopie.');
  await t.clean();
});

test('a pack from its own link is drawn by the interface\'s views: the Overview, the toolbar and its crawl picker; without the views the page\'s tabs show', async () => {
  const t = await viewerPage();
  const warned = [];
  t.page.on('console', (m) => { if (m.type() === 'warning') warned.push(m.text()); });
  await t.page.goto(`${S.base}/v/p2#${keyText()}`);
  await t.page.waitForSelector('#studio .khead');
  assert.strictEqual(await text(t, '#brand'), 'acme.example Vekra · Advanced SEO Platform');
  assert.match(await text(t, '#studio .khead'), /^Overview 4 URLs/);
  assert.match(await text(t, '#studio'), /HTML Pagesi 3 Must Fix Checki 1 Review Checki 1 .* Top Checks i All Flags › Form Field Has No Label/);
  assert.strictEqual(await t.page.isHidden('.work'), true);
  assert.deepStrictEqual(await t.page.$$eval('#crawl option', (o) => o.map((x) => [x.textContent, x.selected])), [['Import of Oct 12', false], ['Crawl of Oct 26', true]]);
  assert.match(await text(t, '#st-text'), /^2 crawls of this site in one locked copy, packed 2026-10-27/);
  await h.shot(t.page, 'viewer-views');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'viewer-views-dark');
  await t.page.emulateMedia({ colorScheme: 'light' });
  // The other crawl in the picker: its Overview; Technical opens the page's tabs on it.
  await t.page.selectOption('#crawl', '0');
  assert.match(await text(t, '#studio .khead'), /^Overview 2 URLs/);
  await t.page.click('[data-view="technical"]');
  await t.page.waitForSelector('#tabs button');
  assert.strictEqual(await t.page.isHidden('#studio'), true);
  assert.strictEqual(await text(t, '#tabs .on'), 'All Crawls');
  await t.page.click('[data-crawl="1"]');
  await t.page.click('[data-view="overview"]');
  assert.match(await text(t, '#studio .khead'), /^Overview 4 URLs/, 'a crawl chosen in the tabs is the Overview\'s too');
  assert.deepStrictEqual(warned, []);
  await t.clean();

  const M = await standin({ missing: ['views.js'] });
  M.blobs.set('p1', S.blobs.get('p1'));
  const u = await viewerPage();
  const said = [];
  u.page.on('console', (m) => { if (m.type() === 'warning') said.push(m.text()); });
  await u.page.goto(`${M.base}/v/p1#${keyText()}`);
  await u.page.waitForSelector('#tabs button');
  assert.strictEqual(await u.page.isHidden('#bar'), true);
  assert.strictEqual(await u.page.isHidden('#studio'), true);
  assert.strictEqual(await u.page.isHidden('#foot'), true);
  assert.match(said.join('\n'), /^Vekra viewer: the views could not draw here, the tabs show instead:/);
  u.errors.length = 0;
  await u.clean();
});

// A host page at its own origin that frames the viewer and hands it the pack once it is ready.
function hostServer() {
  const srv = http.createServer((req, res) => {
    const target = new URL(req.url, 'http://x').searchParams.get('v');
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(`<!doctype html><iframe id="viewer" src="${target}" width="1200" height="800"></iframe><script>
      window.ready = 0;
      addEventListener('message', (ev) => { if (ev.data && ev.data.vekraViewer === 'ready') window.ready++; });
      function send() { document.getElementById('viewer').contentWindow.postMessage({ vekra: ${JSON.stringify(PACK)} }, '*'); }
      addEventListener('message', (ev) => { if (ev.data && ev.data.vekraViewer === 'ready') send(); });
      window.sendAnyway = send;
    </script>`);
  });
  return new Promise((resolve) => srv.listen(0, '127.0.0.1', () => resolve({ base: `http://127.0.0.1:${srv.address().port}`, close: () => new Promise((r) => srv.close(r)) })));
}

test('framed: the online service\'s origin gets "ready" and its pack is drawn; another origin can neither frame the page nor hand it a pack', async () => {
  other = await hostServer();
  const allowedS = await standin({ allowed: other.base });
  const t = await viewerPage();
  await t.page.goto(`${other.base}/?v=${encodeURIComponent(allowedS.base + '/v/frame')}`);
  const f = t.page.frameLocator('#viewer');
  await f.locator('#tabs button').first().waitFor();
  assert.strictEqual(await t.page.evaluate(() => window.ready), 1);
  assert.match(await f.locator('#view').textContent(), /HTML pages with status 200/);
  assert.strictEqual(await f.locator('#brandline').isHidden(), true);
  await t.clean();
  await allowedS.close();
  // The service allows another origin: its frame-ancestors rule keeps this host from framing the page.
  const elsewhere = await standin({ allowed: 'https://online.vekra.app' });
  const u = await viewerPage();
  await u.page.goto(`${other.base}/?v=${encodeURIComponent(elsewhere.base + '/v/frame')}`);
  await u.page.waitForTimeout(500);
  assert.strictEqual(await u.page.evaluate(() => window.ready), 0);
  assert.strictEqual(await u.page.frameLocator('#viewer').locator('#status').count(), 0, 'the frame shows nothing of the page');
  await u.context.close();
  await elsewhere.close();
  // Without that rule, the page still takes nothing from an origin that is not the service's.
  const open = await standin({ allowed: 'https://online.vekra.app', csp: false });
  const w = await viewerPage();
  await w.page.goto(`${other.base}/?v=${encodeURIComponent(open.base + '/v/frame')}`);
  const g = w.page.frameLocator('#viewer');
  await g.locator('#status').waitFor();
  await w.page.evaluate(() => window.sendAnyway());
  await w.page.waitForTimeout(300);
  assert.strictEqual(await w.page.evaluate(() => window.ready), 0, '"ready" goes to the service\'s origin only');
  assert.strictEqual(await g.locator('#status').textContent(), 'Waiting for the crawl…');
  assert.strictEqual(await g.locator('#tabs button').count(), 0);
  await w.clean();
  await open.close();
});
